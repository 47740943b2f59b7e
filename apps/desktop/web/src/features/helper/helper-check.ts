// One check of the privileged background helper. Every failure ends in a kind, so a
// check always resolves.

import type { HelperKind, HelperState } from "@/lib/background-checks";
import type { CommandName } from "@/lib/commands";
import type { HelperProtocolInfo, UpdateInfo } from "@/lib/types";

/** The helper commands the page sends; none takes arguments. */
export type HelperCommand = Extract<
  CommandName,
  "helper_ping" | "helper_register" | "helper_protocol" | "helper_open_settings"
>;
export type SendCommand = (command: HelperCommand) => Promise<unknown>;

async function answered(send: SendCommand, command: HelperCommand): Promise<{ ok: true; value: unknown } | { ok: false }> {
  try {
    return { ok: true, value: await send(command) };
  } catch {
    return { ok: false };
  }
}

async function protocolKind(send: SendCommand): Promise<HelperKind> {
  const reply = await answered(send, "helper_protocol");
  // A helper too old to answer the query, or a null answer, is taken as current.
  if (!reply.ok || reply.value == null || typeof reply.value !== "object") return "ok";
  const info = reply.value as Partial<HelperProtocolInfo>;
  return info.helper === info.expected ? "ok" : "outdated";
}

export async function checkHelperStatus(send: SendCommand): Promise<HelperState> {
  if ((await answered(send, "helper_ping")).ok) return { kind: await protocolKind(send) };
  const registered = await answered(send, "helper_register");
  if (!registered.ok) return { kind: "unhealthy" };
  if (registered.value !== 1) return { kind: "needs-approval" };
  if (!(await answered(send, "helper_ping")).ok) return { kind: "unhealthy" };
  return { kind: await protocolKind(send) };
}

/** The best download address of an offer; only absent or null keys are skipped. */
export function updateTargetUrl(info: UpdateInfo | null): string | null {
  if (info == null) return null;
  return info.downloadUrl ?? info.pageUrl ?? info.dmgUrl ?? null;
}
