// Pure rules of the Scan tab: the key of an interface row, which row stays chosen as the
// interface list changes, and the status line.

import type { InterfaceDto, ScanHostDto } from "@/lib/types";

export function scanInterfaceKey(nic: InterfaceDto): string {
  return `${nic.name}|${nic.ipv4}|${nic.netmask}`;
}

export function scanCandidates(interfaces: readonly InterfaceDto[]): InterfaceDto[] {
  return interfaces.filter((nic) => nic.hasIpv4);
}

/**
 * The exact row if it still exists, else the same interface under its new address, else
 * the pool's interface, else the first IPv4 interface, else nothing.
 */
export function pickScanInterface(interfaces: readonly InterfaceDto[], current: string, poolIface: string): string {
  const candidates = scanCandidates(interfaces);
  if (current !== "") {
    const name = current.split("|")[0];
    const found =
      candidates.find((nic) => scanInterfaceKey(nic) === current) ?? candidates.find((nic) => nic.name === name);
    if (found) return scanInterfaceKey(found);
  }
  const fallback = candidates.find((nic) => nic.name === poolIface) ?? candidates[0];
  return fallback ? scanInterfaceKey(fallback) : "";
}

/** The refresh_scan arguments of a key, or null when a part is missing or empty. */
export function scanRequest(key: string): { interfaceName: string; ipv4: string; netmask: string } | null {
  const [interfaceName, ipv4, netmask] = key.split("|");
  if (!interfaceName || !ipv4 || !netmask) return null;
  return { interfaceName, ipv4, netmask };
}

export function scanTimeText(at: Date): string {
  return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function scanStatusLine(lastScan: Date | null, hosts: readonly ScanHostDto[]): string {
  if (lastScan === null) return "Not scanned yet.";
  const n = hosts.length;
  return `Last scan ${scanTimeText(lastScan)} · ${n} host${n === 1 ? "" : "s"} found`;
}

/** React key of a host row: the address, "-" and the hardware address (nothing when absent). */
export function scanHostKey(host: ScanHostDto): string {
  return `${host.ip}-${host.mac ?? ""}`;
}
