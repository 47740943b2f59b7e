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

/**
 * The draft after a snapshot that arrived while the user went on typing: every key the
 * user changed since `base` (the draft when the action was answered) keeps what was typed.
 */
export function keepTypedSince(merged: PoolConfigDto, draft: PoolConfigDto, base: PoolConfigDto): PoolConfigDto {
  const kept: Record<string, unknown> = { ...merged };
  const typed = draft as unknown as Record<string, unknown>;
  const before = base as unknown as Record<string, unknown>;
  for (const key of Object.keys(typed)) {
    if (!sameJson(typed[key], before[key])) kept[key] = typed[key];
  }
  return kept as unknown as PoolConfigDto;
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
 * The error text once a poll or snapshot says whether the fail-safe check passes: a
 * fail-safe refusal goes when the check passes again (the state no longer bears it);
 * any other text stays until the next action.
 */
export function errorAfterCheck(error: string | null, failsafeOk: boolean): string | null {
  return error !== null && failsafeOk && isFailsafeBlockText(error) ? null : error;
}

/**
 * A failure as the user sees it: the standard text conversion, so a native message
 * string passes unchanged and an Error reads "Error: <message>".
 */
export function failureText(failure: unknown): string {
  return String(failure);
}
