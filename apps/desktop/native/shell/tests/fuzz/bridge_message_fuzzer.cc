// The bridge message reader on any text a page can post. A message it cannot read is
// refused "invalid message: …"; the token comparison agrees with plain equality; and the envelope of a
// failure naming that text is one valid JSON object that carries valid text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/desktop/native/shell/bridge_message.h"
#include "common/json_record.h"
#include "common/text.h"

namespace {

void check_failure_envelope(const std::string& text) {
  auto envelope = zantry::read_json_value(zantry::shell::envelope_for(zantry::CommandOutcome::failure(text)));
  if (!envelope || !envelope->is_object() || envelope->size() != 2) std::abort();
  const auto ok = envelope->find("ok");
  const auto error = envelope->find("error");
  if (ok == envelope->end() || *ok != false) std::abort();
  if (error == envelope->end() || !error->is_string()) std::abort();
  if (zantry::is_valid_utf8(text) && error->get<std::string>() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = zantry::shell::read_bridge_message(text);
  if (!message && (message.error().ok || !message.error().value.starts_with("invalid message: ")))
    std::abort();
  if (message) {
    constexpr std::string_view kToken = "t1";
    if (zantry::shell::same_token(message->token, kToken) != (message->token == kToken)) std::abort();
  }
  check_failure_envelope(std::string(text));
  return 0;
}
