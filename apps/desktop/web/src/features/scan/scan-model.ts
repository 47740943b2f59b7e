// Pure rules of the Scan tab: the key of an interface row, which row stays chosen as the
// interface list changes, and the status line.

import type { InterfaceDto, ScanHostDto } from "@/lib/types";

export function scanInterfaceKey(nic: InterfaceDto): string {
  return `${nic.name}|${nic.ipv4}|${nic.netmask}`;
}

/**
 * Name, address and mask of a key. Address and mask are taken from the end, so a name
 * may hold "|"; null without the two bars.
 */
function scanKeyParts(key: string): { name: string; ipv4: string; netmask: string } | null {
  const maskBar = key.lastIndexOf("|");
  const addressBar = maskBar > 0 ? key.lastIndexOf("|", maskBar - 1) : -1;
  if (addressBar < 0) return null;
  return { name: key.slice(0, addressBar), ipv4: key.slice(addressBar + 1, maskBar), netmask: key.slice(maskBar + 1) };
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
    const name = scanKeyParts(current)?.name ?? current;
    const found =
      candidates.find((nic) => scanInterfaceKey(nic) === current) ?? candidates.find((nic) => nic.name === name);
    if (found) return scanInterfaceKey(found);
  }
  const fallback = candidates.find((nic) => nic.name === poolIface) ?? candidates[0];
  return fallback ? scanInterfaceKey(fallback) : "";
}

/** The refresh_scan arguments of a key, or null when a part is missing or empty. */
export function scanRequest(key: string): { interfaceName: string; ipv4: string; netmask: string } | null {
  const parts = scanKeyParts(key);
  if (!parts || !parts.name || !parts.ipv4 || !parts.netmask) return null;
  return { interfaceName: parts.name, ipv4: parts.ipv4, netmask: parts.netmask };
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
