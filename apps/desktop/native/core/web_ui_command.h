// The command that starts (or finds) the local status server, opens the browser at it
// and answers its address. Runs on a task-pool thread; takes `web_ui` only in short
// spans, never with `inner`. The server's requests read the state through a source
// that shares `state`, so the state outlives every server.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "components/webui/web_ui.h"

namespace zantry {

[[nodiscard]] std::expected<WebUiInfo, std::string> open_web_ui(const std::shared_ptr<AppState>& state,
                                                                const CoreSeams& seams,
                                                                const WebUiOptions& options = {});

}  // namespace zantry
