// The context thread's body and stack size, reached from outside only by the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "apps/desktop/native/context/app_context.h"
#include "apps/desktop/native/context/context_thread.h"

namespace zantry {

// The result of the context thread: the record, or why the builder failed.
struct ContextThreadResult {
  std::optional<AppContext> context;
  std::string failure;
};

// The whole body of the context thread: runs `builder` on `assets` and catches
// everything it throws.
[[nodiscard]] ContextThreadResult context_thread_body(AssetTable assets,
                                                      ContextBuilder builder = &build_app_context);

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

}  // namespace zantry
