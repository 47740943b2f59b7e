// The update check and the update page. Neither reads or changes the application
// state, and neither takes a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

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

// Opens update_page_url of `url` with the shell's opener. Anything but an absolute
// http:// or https:// address (scheme in any case) with a host and no blanks or control
// characters is refused without opening, so no other handler of the system is reached;
// the failure is "failed to open update page: {}".
[[nodiscard]] std::expected<void, std::string> open_update_page(const CoreSeams& seams,
                                                                const std::optional<std::string>& url);

}  // namespace zantry
