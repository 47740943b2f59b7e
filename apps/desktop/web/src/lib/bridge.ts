// The one path from the page to the native side. Inside the application window the
// desktop shell injects `window.__ZANTRY_SHELL__`; in a plain browser the in-page
// preview backend answers instead. The choice is made once, at the first command.

import type { AnswerOf, ArgsParam, CommandName } from "./commands";
import { previewInvoke } from "./preview-backend";
import type { AppSnapshot, CommandArgs, PoolConfigDto } from "./types";

export interface ShellInternals {
  /** Resolves with the decoded JSON answer; rejects with the command's message as a plain string. */
  invoke(command: string, args: CommandArgs, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __ZANTRY_SHELL__?: ShellInternals;
  }
}

export type BridgeMode = "unset" | "native" | "preview";

let bridgeMode: BridgeMode = "unset";

/** The mode fixed by the first command ("unset" before it). */
export function currentBridgeMode(): BridgeMode {
  return bridgeMode;
}

function shellPresent(): boolean {
  const shell = typeof window === "undefined" ? undefined : window.__ZANTRY_SHELL__;
  return typeof shell?.invoke === "function";
}

export function nativeInvoke(command: string, args?: CommandArgs, options?: unknown): Promise<unknown> {
  return window.__ZANTRY_SHELL__!.invoke(command, args ?? {}, options);
}

/**
 * Sends one command. The answer and the failure value come back exactly as the chosen
 * side produced them; a failure never switches the side.
 */
export function invokeCommand<K extends CommandName>(command: K, ...[args]: ArgsParam<K>): Promise<AnswerOf<K>> {
  if (bridgeMode === "unset") bridgeMode = shellPresent() ? "native" : "preview";
  if (bridgeMode === "preview") return previewInvoke(command, args) as Promise<AnswerOf<K>>;
  try {
    return nativeInvoke(command, args) as Promise<AnswerOf<K>>;
  } catch (failure) {
    // A shell that throws instead of rejecting still settles the caller's promise.
    return Promise.reject(failure);
  }
}

export type InvokeFn = typeof invokeCommand;

/** Start: the pool first; `start_dhcp` goes out only when the pool was accepted. */
export async function startDhcpWithPool(invoke: InvokeFn, pool: PoolConfigDto): Promise<AppSnapshot> {
  await invoke("set_pool_config", { pool });
  return await invoke("start_dhcp");
}
