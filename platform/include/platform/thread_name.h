// Names the calling thread, as debuggers and `ps -L` show it. Linux keeps at most 15
// bytes; a longer name is cut there.
#pragma once

#include <string_view>

namespace zantry::platform {

void set_current_thread_name(std::string_view name);

}  // namespace zantry::platform
