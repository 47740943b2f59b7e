// The update check and the update page. Neither reads or changes the application
// state, and neither takes a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/native/core/seams.h"
#include "components/update/update_check.h"

namespace zantry {

// The update check for the running version, on the calling task-pool thread. It never
// fails: a check that ends abnormally writes "[update] check task failed: {}" to
// standard error and answers the unchecked record.
UpdateInfo check_for_update(const CoreSeams& seams, std::uint64_t task_id);

// The answer of a check whose job no pool thread could take: the same line on standard
// error, with task_cancelled_text of `task_id`, and the unchecked record.
UpdateInfo check_for_update_cancelled(std::uint64_t task_id);

// Whether the address may go to the system's handler: an absolute http:// or https://
// address (scheme in any case) with a host and no blanks or control characters.
bool is_web_address(std::string_view url);

// Opens update_page_url of `url` with the shell's opener. Anything but a web address is
// refused without opening; the failure is "failed to open update page: {}".
std::expected<void, std::string> open_update_page(const CoreSeams& seams, const std::optional<std::string>& url);

}  // namespace zantry
