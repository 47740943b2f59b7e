// Pure rules of the Advanced section: which profile buttons are enabled, how a field edit
// changes the pool draft, and which interfaces may serve as uplink.

import type { InterfaceDto, PoolConfigDto, ProfileDto } from "@/lib/types";

export interface SavedSettingsFlags {
  canApply: boolean;
  canSave: boolean;
  canRename: boolean;
  canDelete: boolean;
}

/** `selectedId` null means no profile is chosen; an empty id is a profile like any other. */
export function savedSettingsActions(locked: boolean, selectedId: string | null, nameDraft: string): SavedSettingsFlags {
  const named = nameDraft.trim() !== "";
  const chosen = selectedId !== null;
  return {
    canApply: !locked && chosen,
    canSave: !locked && named,
    canRename: !locked && chosen && named,
    canDelete: !locked && chosen,
  };
}

/**
 * The saved-settings select names its items by list position, not by id: a hand-edited
 * profiles file may hold an empty id, and an empty value means "no choice" to the select.
 * The value of the first profile with the chosen id, or "" for none.
 */
export function savedSelectValue(profiles: readonly ProfileDto[], selectedId: string | null): string {
  const index = selectedId === null ? -1 : profiles.findIndex((profile) => profile.id === selectedId);
  return index < 0 ? "" : String(index);
}

/** The id of the profile behind a select value, or null when the value names none. */
export function savedSelectId(profiles: readonly ProfileDto[], value: string): string | null {
  return /^\d+$/.test(value) ? (profiles[Number(value)]?.id ?? null) : null;
}

export interface PoolFieldSpec {
  label: string;
  /** `typed` is the field's own last text, when the user edited it. */
  show: (pool: PoolConfigDto, typed?: string) => string;
  edit: (pool: PoolConfigDto, text: string) => PoolConfigDto;
}

/** "a, , b ,," gives ["a", "b"]. */
export function parseDnsList(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/**
 * The DNS field shows the list joined by ", ". A single comma the user has just typed
 * after the list is kept, with the blanks typed after it, or a second server could never
 * be typed in: the rebuilt text would swallow the comma at once. The tail is kept as
 * typed (not padded to ", "), so that Backspace can take the blank and then the comma.
 */
export function dnsFieldText(dns: readonly string[], typed?: string): string {
  const joined = dns.join(", ");
  const tail = typed === undefined || dns.length === 0 ? undefined : /[^,\s]\s*(,\s*)$/.exec(typed)?.[1];
  if (tail === undefined) return joined;
  const parsed = parseDnsList(typed ?? "");
  const same = parsed.length === dns.length && parsed.every((piece, i) => piece === dns[i]);
  return same ? joined + tail : joined;
}

/** The pool keys without a field here: the interface is chosen above, the lease time is not shown. */
export const poolKeysWithoutField = ["interfaceName", "leaseTimeSecs"] as const;

/**
 * One field per other pool key, in display order; each edit replaces its key and nothing
 * else. A key added to the pool is a type error here until it has a field or is listed above.
 */
const fieldsByKey = {
  serverIp: { label: "Server IP", show: (p) => p.serverIp, edit: (p, t) => ({ ...p, serverIp: t }) },
  subnetMask: { label: "Subnet mask", show: (p) => p.subnetMask, edit: (p, t) => ({ ...p, subnetMask: t }) },
  gateway: { label: "Gateway", show: (p) => p.gateway ?? "", edit: (p, t) => ({ ...p, gateway: t === "" ? null : t }) },
  dns: { label: "DNS", show: (p, typed) => dnsFieldText(p.dns, typed), edit: (p, t) => ({ ...p, dns: parseDnsList(t) }) },
  rangeStart: { label: "Range start", show: (p) => p.rangeStart, edit: (p, t) => ({ ...p, rangeStart: t }) },
  rangeEnd: { label: "Range end", show: (p) => p.rangeEnd, edit: (p, t) => ({ ...p, rangeEnd: t }) },
} satisfies Record<Exclude<keyof PoolConfigDto, (typeof poolKeysWithoutField)[number]>, PoolFieldSpec>;

export const poolFields: readonly PoolFieldSpec[] = Object.values(fieldsByKey);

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

/** The saved-settings picker's text while nothing is chosen. */
export function savedPlaceholder(empty: boolean, unreadable: string | null): string {
  if (!empty) return "Choose…";
  return unreadable !== null ? "Could not be read" : "None saved yet";
}
