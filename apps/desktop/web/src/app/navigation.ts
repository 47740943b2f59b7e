// The three tabs of the sidebar and the label rule of the first.

import type { AppSnapshot } from "@/lib/types";

export type TabId = "connect" | "scan" | "settings";

export const navItems: readonly { id: TabId; label: string }[] = [
  { id: "connect", label: "Connect" },
  { id: "scan", label: "Scan" },
  { id: "settings", label: "Settings" },
];

/** "Connect (n)" while the server runs with leases, else the plain label. */
export function navLabel(id: TabId, label: string, snap: Pick<AppSnapshot, "dhcpRunning" | "leases">): string {
  if (id === "connect" && snap.dhcpRunning && snap.leases.length > 0) return `${label} (${snap.leases.length})`;
  return label;
}

/** Short name of the native DHCP message codec, shown in the footer. */
export const dhcpCodecName = "dhcp_message";
