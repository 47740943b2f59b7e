// The command that starts (or finds) the local status server and answers its address.
// Runs on a task-pool thread; takes `web_ui` only in short spans, never with `inner`.
#pragma once

#include <expected>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

std::expected<WebUiInfo, std::string> open_web_ui(AppState& state, const CoreSeams& seams);

}  // namespace zantry
