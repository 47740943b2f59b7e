/*
 * Parses the page's posted JSON into a BridgeMessage and writes the answer envelopes. Every
 * refusal goes through invalid, which prefixes its reason. Only a missing or non-string `command`,
 * or a non-string `args`, refuses a message; a token or `bytes` of the wrong type is ignored and
 * keeps its default.
 */
#include "apps/desktop/native/shell/bridge_message.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/json_record.h"

namespace zantry::shell {
namespace {

std::unexpected<CommandOutcome> invalid(std::string_view reason) {
  return std::unexpected(CommandOutcome::failure(fmt::format("invalid message: {}", reason)));
}

}  // namespace

std::expected<BridgeMessage, CommandOutcome> read_bridge_message(std::string_view text) {
  auto doc = read_json_value(text);
  if (!doc) return invalid(doc.error());
  if (!doc->is_object()) return invalid(json_invalid_type(*doc, "a message object"));
  auto command = doc->find("command");
  if (command == doc->end()) return invalid("missing field `command`");
  if (!command->is_string()) return invalid(json_invalid_type(*command, "a string"));
  BridgeMessage message;
  message.command = command->get<std::string>();
  if (auto token = doc->find("token"); token != doc->end() && token->is_string()) {
    message.token = token->get<std::string>();
  }
  if (auto args = doc->find("args"); args != doc->end()) {
    if (!args->is_string()) return invalid(json_invalid_type(*args, "a string"));
    message.args = args->get<std::string>();
  }
  // A `bytes` value of any non-boolean type leaves the default false instead of refusing.
  if (auto bytes = doc->find("bytes"); bytes != doc->end() && bytes->is_boolean()) {
    message.bytes = bytes->get<bool>();
  }
  return message;
}

std::string envelope_for(const CommandOutcome& outcome) {
  // The success value is spliced in as raw text, so it must already be JSON; an empty value
  // becomes null.
  if (outcome.ok) return "{\"ok\":true,\"value\":" + (outcome.value.empty() ? "null" : outcome.value) + "}";
  // The failure text goes through the JSON writer, so quotes and control characters in it are
  // escaped.
  Json envelope;
  envelope["ok"] = false;
  envelope["error"] = outcome.value;
  return dump_json(envelope);
}

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The loop ORs each byte's XOR into one value and runs to the end instead of stopping at the
  // first difference. Only the length check returns early.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace zantry::shell
