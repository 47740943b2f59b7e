/*
 * Builds the report texts for a task that panicked or was cancelled, quoting a panic's message
 * with a local escaper.
 */
#include "apps/desktop/native/core/task_job.h"

#include <fmt/format.h>

namespace zantry {

namespace {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // The doubled braces come out of fmt as literal braces.
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string task_panic_text(std::uint64_t task_id, const TaskPanic& panic) {
  if (!panic.message) return fmt::format("task {} panicked", task_id);
  return fmt::format("task {} panicked with message {}", task_id, quote(*panic.message));
}

std::string task_cancelled_text(std::uint64_t task_id) {
  return fmt::format("task {} was cancelled", task_id);
}

}  // namespace zantry
