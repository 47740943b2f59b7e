/*
 * Answers the update commands without touching the application state. check_for_update runs the
 * seam's check through run_task_job. When that job ends abnormally, it writes one line to standard
 * error and falls back to the unchecked record for app_version(); a cancelled job takes the same
 * fallback. open_update_page builds the page address from the optional url and refuses it unless
 * is_web_address accepts it. Only then does it hand the address to the seam's opener, and each
 * failure begins with "failed to open update page: ".
 */
#include "apps/desktop/native/core/update_commands.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/core/task_job.h"
#include "common/text.h"

namespace zantry {

namespace {

UpdateInfo unchecked_after(std::string_view failure) {
  // The message is formatted before it is written, so the text and its newline go out in a single
  // fputs.
  const std::string line = fmt::format("[update] check task failed: {}\n", failure);
  std::fputs(line.c_str(), stderr);
  return update_info_unchecked(app_version());
}

// Whether the address may go to the system's handler: an absolute http:// or https://
// address (scheme in any case) with a host and no blanks or control characters.
bool is_web_address(std::string_view url) {
  std::size_t rest = 0;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() >= scheme.size() && equals_ignore_ascii_case(url.substr(0, scheme.size()), scheme)) {
      rest = scheme.size();
    }
  }
  if (rest == 0 || rest == url.size() || url[rest] == '/') return false;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // This scan covers the whole address, scheme included, and rejects space, every byte below it,
    // and DEL.
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

UpdateInfo check_for_update(const CoreSeams& seams, std::uint64_t task_id) {
  const std::string_view version = app_version();
  // version is captured by reference, and that is fine because run_task_job is awaited within this
  // call.
  auto info = run_task_job([&] { return seams.check_update(version); });
  if (info) return std::move(*info);
  return unchecked_after(task_panic_text(task_id, info.error()));
}

UpdateInfo check_for_update_cancelled(std::uint64_t task_id) {
  return unchecked_after(task_cancelled_text(task_id));
}

std::expected<void, std::string> open_update_page(const CoreSeams& seams,
                                                  const std::optional<std::string>& url) {
  // The optional view points into the caller's url, which outlives this call.
  const std::string page =
      update_page_url(url ? std::optional<std::string_view>(*url) : std::optional<std::string_view>());
  if (!is_web_address(page)) {
    return std::unexpected(fmt::format("failed to open update page: not an http or https address: {}", page));
  }
  if (auto opened = seams.open_url(page); !opened) {
    return std::unexpected(fmt::format("failed to open update page: {}", opened.error()));
  }
  return {};
}

}  // namespace zantry
