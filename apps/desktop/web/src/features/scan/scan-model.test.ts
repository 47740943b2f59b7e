import { describe, expect, it } from "vitest";
import { nic } from "@/test/fixtures";
import type { InterfaceDto, ScanHostDto } from "@/lib/types";
import { pickScanInterface, scanHostKey, scanInterfaceKey, scanRequest, scanStatusLine } from "./scan-model";

const eth = nic("eth1", "192.168.99.1");
const wlan = nic("wlan0", "10.0.0.5");
const host = (ip: string, mac: string | null = "aa:bb:cc:dd:ee:ff"): ScanHostDto => ({
  ip,
  mac,
  hostname: null,
  manufacturer: null,
  identification: null,
  reachable: null,
  reachableIcmp: null,
});

describe("pickScanInterface", () => {
  it.each<[string, InterfaceDto[], string, string, string]>([
    ["no IPv4 interface", [nic("eth2")], "", "eth2", ""],
    ["first pick prefers the pool interface", [wlan, eth], "", "eth1", "eth1|192.168.99.1|255.255.255.0"],
    ["first pick without pool interface takes the first", [wlan, eth], "", "", "wlan0|10.0.0.5|255.255.255.0"],
    ["the exact row holds", [eth, wlan], "wlan0|10.0.0.5|255.255.255.0", "eth1", "wlan0|10.0.0.5|255.255.255.0"],
    [
      "a changed address moves to the new row",
      [eth, nic("wlan0", "10.0.0.9")],
      "wlan0|10.0.0.5|255.255.255.0",
      "eth1",
      "wlan0|10.0.0.9|255.255.255.0",
    ],
    ["a vanished interface gives way to the pool's", [eth, wlan], "usb0|1.2.3.4|255.0.0.0", "eth1", "eth1|192.168.99.1|255.255.255.0"],
    ["a vanished interface, no candidates", [nic("eth2")], "usb0|1.2.3.4|255.0.0.0", "eth1", ""],
    ["an interface that lost IPv4 is no candidate", [nic("wlan0"), eth], "wlan0|10.0.0.5|255.255.255.0", "", "eth1|192.168.99.1|255.255.255.0"],
    [
      "a name holding a bar moves to its new row",
      [eth, nic("fw|lan", "172.31.7.9")],
      "fw|lan|172.31.7.1|255.255.255.0",
      "eth1",
      "fw|lan|172.31.7.9|255.255.255.0",
    ],
  ])("%s", (_name, list, current, pool, want) => {
    expect(pickScanInterface(list, current, pool)).toBe(want);
  });
});

describe("scan key", () => {
  it("joins name, address and mask", () => {
    expect(scanInterfaceKey(eth)).toBe("eth1|192.168.99.1|255.255.255.0");
  });

  it.each<[string, ReturnType<typeof scanRequest>]>([
    ["eth1|192.168.99.1|255.255.255.0", { interfaceName: "eth1", ipv4: "192.168.99.1", netmask: "255.255.255.0" }],
    ["fw|lan|172.31.7.1|255.255.0.0", { interfaceName: "fw|lan", ipv4: "172.31.7.1", netmask: "255.255.0.0" }],
    ["||10.0.0.1|255.0.0.0", { interfaceName: "|", ipv4: "10.0.0.1", netmask: "255.0.0.0" }],
    ["eth1|192.168.99.1|", null],
    ["eth1||255.255.255.0", null],
    ["|192.168.99.1|255.255.255.0", null],
    ["eth1|192.168.99.1", null],
    ["|255.255.255.0", null],
    ["", null],
  ])("request of %j", (key, want) => {
    expect(scanRequest(key)).toEqual(want);
  });

  it("a name holding bars comes back whole from its own key", () => {
    for (const name of ["fw|lan", "|", "a||b|"]) {
      const row = nic(name, "172.31.7.1");
      expect(scanRequest(scanInterfaceKey(row))).toEqual({ interfaceName: name, ipv4: "172.31.7.1", netmask: "255.255.255.0" });
    }
  });
});

describe("scanStatusLine", () => {
  const at = new Date(2026, 11, 16, 14, 5, 9);
  const time = at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  it.each<[Date | null, ScanHostDto[], string]>([
    [null, [host("1.1.1.1")], "Not scanned yet."],
    [at, [], `Last scan ${time} · 0 hosts found`],
    [at, [host("1.1.1.1")], `Last scan ${time} · 1 host found`],
    [at, [host("1.1.1.1"), host("1.1.1.2")], `Last scan ${time} · 2 hosts found`],
  ])("%#", (last, hosts, want) => {
    expect(scanStatusLine(last, hosts)).toBe(want);
  });

  it("a host without MAC keys as ip and a bare dash", () => {
    expect(scanHostKey(host("10.0.0.1", null))).toBe("10.0.0.1-");
  });
});
