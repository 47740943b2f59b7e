#include "apps/desktop/native/core/web_ui_command.h"

namespace zantry {

// The status page is not part of this build yet.
std::expected<WebUiInfo, std::string> open_web_ui(AppState&, const CoreSeams&) {
  return std::unexpected(std::string("local status page is not available"));
}

}  // namespace zantry
