// The commands over the saved profiles and the internet-sharing settings. Each locks
// `inner` for its whole run and answers a fresh snapshot. Saving, renaming and deleting
// are allowed while the server runs; applying is not.
#pragma once

#include <expected>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/argument_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// With a pool: the reading of parse_pool_config_dto; without: the current pool as it
// is, unvalidated. The current pool never changes here. A failed file write keeps
// nothing in memory: the list stays what the file holds. A refusal answers only its
// text; the page's next snapshot carries the list (a file mended meanwhile is loaded by
// the change that found it).
[[nodiscard]] std::expected<AppSnapshot, std::string> save_profile(AppState& state,
                                                                   const SaveProfileRequest& req);
[[nodiscard]] std::expected<AppSnapshot, std::string> rename_profile(AppState& state,
                                                                     const RenameProfileRequest& req);
[[nodiscard]] std::expected<AppSnapshot, std::string> delete_profile(AppState& state, const std::string& id);

// The stored pool must validate before it replaces the current one; the server's
// refusal leaves the profile's pool current.
[[nodiscard]] std::expected<AppSnapshot, std::string> apply_profile(AppState& state, const CoreSeams& seams,
                                                                    const std::string& id);

// Stores the settings (the pool's interface as downlink when none is given); while the
// server runs and sharing is on, applies NAT and ICS at once. The server is never
// stopped here.
[[nodiscard]] std::expected<AppSnapshot, std::string> set_share_config(AppState& state,
                                                                       const ShareConfigDto& share);

}  // namespace zantry
