// Pure merge rules between the state the page holds and what the native side answers.

import { defaultFailsafeBlockText } from "./texts";
import type { AppSnapshot, PollStatus, PoolConfigDto } from "./types";

const pollKeys = [
  "interfaces",
  "failsafeOk",
  "failsafeReason",
  "failsafeDetails",
  "serverError",
  "suggestedUplink",
] as const satisfies readonly (keyof PollStatus)[];

/** Equal when the JSON texts are equal: lists compare element by element, absent equals absent. */
function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Keeps the user's edits except where the native pool itself changed a key since the
 * last snapshot; the first snapshot (no previous pool) replaces the whole draft.
 */
export function mergePoolDraft(
  draft: PoolConfigDto,
  previousPool: PoolConfigDto | null | undefined,
  newPool: PoolConfigDto,
): PoolConfigDto {
  if (previousPool == null) return newPool;
  const merged: Record<string, unknown> = { ...draft };
  const prev = previousPool as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(newPool)) {
    if (!sameJson(value, prev[key])) merged[key] = value;
  }
  return merged as unknown as PoolConfigDto;
}

/** Identity of a status record, leaving out the check time that every poll stamps anew. */
export function pollStatusKey(record: PollStatus): string {
  const details = record.failsafeDetails ? { ...record.failsafeDetails, checkedAtUnix: 0 } : null;
  return JSON.stringify([
    record.interfaces,
    record.failsafeOk,
    record.failsafeReason,
    details,
    record.serverError,
    record.suggestedUplink,
  ]);
}

/** Returns `snapshot` itself when the poll changes nothing but the check time, so nothing redraws. */
export function mergePollStatus(snapshot: AppSnapshot, poll: PollStatus): AppSnapshot {
  const candidate: AppSnapshot = { ...snapshot };
  for (const key of pollKeys) (candidate as unknown as Record<string, unknown>)[key] = poll[key];
  return pollStatusKey(snapshot) === pollStatusKey(candidate) ? snapshot : candidate;
}

export function isFailsafeBlockText(text: string): boolean {
  return text === defaultFailsafeBlockText || text.includes("corporate LAN") || text.includes("startup is blocked");
}

/**
 * A failure as the user sees it: the standard text conversion, so a native message
 * string passes unchanged and an Error reads "Error: <message>".
 */
export function failureText(failure: unknown): string {
  return String(failure);
}
