// Pure rules of the Advanced section: which profile buttons are enabled, how a field edit
// changes the pool draft, and which interfaces may serve as uplink.

import type { InterfaceDto, PoolConfigDto } from "@/lib/types";

export interface SavedSettingsFlags {
  canApply: boolean;
  canSave: boolean;
  canRename: boolean;
  canDelete: boolean;
}

export function savedSettingsActions(locked: boolean, selectedId: string, nameDraft: string): SavedSettingsFlags {
  const named = nameDraft.trim() !== "";
  const chosen = selectedId !== "";
  return {
    canApply: !locked && chosen,
    canSave: !locked && named,
    canRename: !locked && chosen && named,
    canDelete: !locked && chosen,
  };
}

export interface PoolFieldSpec {
  label: string;
  show: (pool: PoolConfigDto) => string;
  edit: (pool: PoolConfigDto, text: string) => PoolConfigDto;
}

/** "a, , b ,," gives ["a", "b"]. */
export function parseDnsList(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** The six pool fields in display order; each edit replaces one key and nothing else. */
export const poolFields: readonly PoolFieldSpec[] = [
  { label: "Server IP", show: (p) => p.serverIp, edit: (p, t) => ({ ...p, serverIp: t }) },
  { label: "Subnet mask", show: (p) => p.subnetMask, edit: (p, t) => ({ ...p, subnetMask: t }) },
  { label: "Gateway", show: (p) => p.gateway ?? "", edit: (p, t) => ({ ...p, gateway: t === "" ? null : t }) },
  { label: "DNS", show: (p) => p.dns.join(", "), edit: (p, t) => ({ ...p, dns: parseDnsList(t) }) },
  { label: "Range start", show: (p) => p.rangeStart, edit: (p, t) => ({ ...p, rangeStart: t }) },
  { label: "Range end", show: (p) => p.rangeEnd, edit: (p, t) => ({ ...p, rangeEnd: t }) },
];

/** "Range start" gives "range-start". */
export function fieldId(label: string): string {
  return label.toLowerCase().replace(/\s+/g, "-");
}

/** Interfaces with IPv4 other than the native pool's own, in list order. */
export function uplinkChoices(interfaces: readonly InterfaceDto[], poolInterface: string): InterfaceDto[] {
  return interfaces.filter((nic) => nic.hasIpv4 && nic.name !== poolInterface);
}

export function uplinkPlaceholder(suggestedUplink: string | null): string {
  return suggestedUplink ? `Automatic (${suggestedUplink})` : "Select Wi‑Fi / internet interface…";
}
