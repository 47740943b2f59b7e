// Pure merge rules between the state the page holds and what the native side answers.

import {
  addressInUseTemplate,
  defaultFailsafeBlockText,
  foreignServerStopTemplate,
  matchesTemplate,
  noCableRefusalTemplate,
  sharingSwitchedOffText,
} from "./texts";
import type { AppSnapshot, PollStatus, PoolConfigDto } from "./types";

const pollKeys = [
  "interfaces",
  "failsafeOk",
  "failsafeReason",
  "failsafeDetails",
  "serverError",
  "suggestedUplink",
  "carrier",
  "servingState",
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
    record.carrier,
    record.servingState,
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

/** Start's refusal for a cable without carrier. */
export function isNoCableRefusal(text: string): boolean {
  return matchesTemplate(text, noCableRefusalTemplate);
}

/** The text of a server stopped by what the serving watch found on the cable, sharing's note or not. */
export function isFailsafeStopText(text: string): boolean {
  const tail = ` ${sharingSwitchedOffText}`;
  const base = text.endsWith(tail) ? text.slice(0, -tail.length) : text;
  return matchesTemplate(base, foreignServerStopTemplate) || matchesTemplate(base, addressInUseTemplate);
}

/** What a poll or snapshot says of the checks that a refusal may be about. */
export type CheckRecord = Pick<PollStatus, "failsafeOk" | "carrier">;

/**
 * The error text once a poll or snapshot says whether the fail-safe check passes and the
 * cable has carrier: a refusal goes when the state no longer bears it (a fail-safe one
 * when the check passes again, "No cable on …" when carrier is back); any other text
 * stays until the next action.
 */
export function errorAfterCheck(error: string | null, check: CheckRecord): string | null {
  if (error === null) return null;
  if (check.failsafeOk && isFailsafeBlockText(error)) return null;
  if (check.carrier === true && isNoCableRefusal(error)) return null;
  return error;
}

/** The server's error text as shown: a stop by the serving watch goes once the check passes again. */
export function shownServerError(record: Pick<AppSnapshot, "serverError" | "failsafeOk">): string | null {
  const text = record.serverError;
  return text !== null && record.failsafeOk && isFailsafeStopText(text) ? null : text;
}

/**
 * A failure as the user sees it: the standard text conversion, so a native message
 * string passes unchanged and an Error reads "Error: <message>".
 */
export function failureText(failure: unknown): string {
  return String(failure);
}
