// The bridge's wire format between the injected page script and the native side.
//
// The page posts one JSON text per call: {"token":…,"command":…,"args":…,"bytes":…},
// where `args` is the argument object already turned into JSON text by the page, so the
// dispatcher reads exactly what the page sent. The native side answers with one envelope
// text: {"ok":true,"value":<answer>} or {"ok":false,"error":"<message>"}; the page script
// resolves with the decoded value or rejects with the plain message string.
//
// Pure functions; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/native/commands/command_call.h"

namespace zantry::shell {

struct BridgeMessage {
  std::string token;  // empty when the message carried none
  std::string command;
  std::string args = "{}";  // JSON text of the argument object
  bool bytes = false;       // the page passed raw bytes instead of an object
};

// Reads one posted text. A text that is not a JSON object with a string `command` (and
// a string `args`, when given) names no command, so whatever page posted it gets the
// refusal as its answer at once: "invalid message: {reason}", the reason the reader's.
// A missing or non-string token reads as empty, so the caller's token check refuses it.
[[nodiscard]] std::expected<BridgeMessage, CommandOutcome> read_bridge_message(std::string_view text);

// The envelope for one outcome. A success value is compact JSON text and is embedded as
// is; a failure text is written as a JSON string (invalid UTF-8 replaced).
[[nodiscard]] std::string envelope_for(const CommandOutcome& outcome);

// Compares two tokens in time independent of where they first differ.
[[nodiscard]] bool same_token(std::string_view a, std::string_view b);

}  // namespace zantry::shell
