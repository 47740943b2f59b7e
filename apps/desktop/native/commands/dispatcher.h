// The one entry point of the native commands: looks the name up in the fixed command
// table, reads the arguments from the call's JSON object, runs the body and gives the
// responder exactly one outcome.
//
// Called from one thread at a time (the shell's command thread). Commands run at once
// answer before invoke_handler returns; open_web_ui is posted to `tasks`, and
// refresh_scan and check_for_update, which wait on the network, to its blocking pool;
// they answer from there, reading their arguments on the task.
// `bodies` and `tasks` must outlive every posted task (the program keeps them for its
// whole life). Nothing is kept between calls.
#pragma once

#include <string_view>

#include "apps/desktop/native/commands/command_bodies.h"
#include "apps/desktop/native/commands/command_call.h"
#include "common/app_version.h"

namespace zantry {

// False, with the responder untouched, when the name (compared byte for byte, untrimmed,
// case-sensitive) is no command; the caller then answers "Command {} not found". True
// otherwise: the responder has been, or will be, given exactly one outcome. An argument
// that cannot be read is answered "invalid args `{key}` for command `{name}`: {reason}"
// without running the body; a body that throws answers its what() text. A task that the
// pool refuses is answered at once: refresh_scan and check_for_update with the bodies'
// answers for a dropped job, open_web_ui with the pool's error text. The payload is
// read only by commands that take arguments: an empty one counts as an empty object, one
// that is no object holds no keys, and one that does not parse refuses the first
// argument with the reader's message.
[[nodiscard]] bool invoke_handler(CommandCall call, CommandBodies& bodies, TaskRunner& tasks);

}  // namespace zantry
