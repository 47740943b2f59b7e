// Small snapshot builders for the feature tests.

import { defaultPool } from "@/lib/pool";
import type { AppSnapshot, InterfaceDto } from "@/lib/types";

export function nic(name: string, ipv4 = "", netmask = "255.255.255.0"): InterfaceDto {
  return { name, ipv4, netmask: ipv4 ? netmask : "", hasIpv4: ipv4 !== "" };
}

export function snapshot(over: Partial<AppSnapshot> = {}): AppSnapshot {
  return {
    dhcpRunning: false,
    failsafeOk: true,
    failsafeReason: null,
    failsafeDetails: null,
    serverError: null,
    suggestedUplink: null,
    simulateSafeNetwork: false,
    pool: { ...defaultPool, interfaceName: "eth1" },
    interfaces: [nic("eth1", "192.168.99.1"), nic("wlan0", "10.0.0.5")],
    leases: [],
    scanHosts: [],
    profiles: [],
    sharing: {
      enabled: false,
      uplinkIface: "",
      downlinkIface: "eth1",
      lanCidr: "192.168.99.0/24",
      natStatus: "idle",
      natStatusLabel: "Off",
      platform: "Windows",
      platformSupportsNat: true,
      lastError: null,
    },
    ...over,
  };
}
