// The one snapshot the unit tests start from, and its parts.

import { defaultPool } from "@/lib/pool";
import type { AppSnapshot, FailsafeDetails, InterfaceDto, PollStatus } from "@/lib/types";

export function nic(name: string, ipv4 = "", netmask = "255.255.255.0"): InterfaceDto {
  return { name, ipv4, netmask: ipv4 ? netmask : "", hasIpv4: ipv4 !== "" };
}

/** The native pool on eth1, as the first snapshot brings it. */
export const nativePool = { ...defaultPool, interfaceName: "eth1" };

export const checkedDetails: FailsafeDetails = {
  interfaceName: "eth1",
  serverIp: "192.168.99.1",
  route: "absent",
  osDhcpHint: false,
  dhcpProbe: "disabled",
  checkedAtUnix: 1000,
};

export function snapshot(over: Partial<AppSnapshot> = {}): AppSnapshot {
  return {
    dhcpRunning: false,
    failsafeOk: true,
    failsafeReason: null,
    failsafeDetails: checkedDetails,
    serverError: null,
    suggestedUplink: null,
    simulateSafeNetwork: false,
    pool: nativePool,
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
    carrier: true,
    servingState: null,
    profilesError: null,
    ...over,
  };
}

/** What poll_status answers in the state of `s`. */
export function pollOf(s: AppSnapshot, over: Partial<PollStatus> = {}): PollStatus {
  const { interfaces, failsafeOk, failsafeReason, failsafeDetails, serverError, suggestedUplink, carrier, servingState } = s;
  return {
    interfaces,
    failsafeOk,
    failsafeReason,
    failsafeDetails,
    serverError,
    suggestedUplink,
    carrier,
    servingState,
    ...over,
  };
}
