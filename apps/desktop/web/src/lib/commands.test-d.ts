// Type tests, checked by `tsc -b` alone: a handler list that lacks a command's handler is
// refused unless it leaves that command out by name, so no fake drops one unseen.

import type { CommandHandlers, CommandHandlersExcept } from "./commands";

declare const lacksPoll: Omit<CommandHandlers, "poll_status">;

// @ts-expect-error: poll_status has no handler
export const everyCommand: CommandHandlers = lacksPoll;
// @ts-expect-error: poll_status has no handler and is not left out
export const allButOther: CommandHandlersExcept<"helper_status"> = lacksPoll;
export const allButPoll: CommandHandlersExcept<"poll_status"> = lacksPoll;
