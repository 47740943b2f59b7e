// Start-up's creation of the application context on a thread of its own with an 8 MiB
// stack. Called once, from the main thread, which waits for the record.
#pragma once

#include <expected>
#include <string>

#include "apps/desktop/native/context/app_context.h"

namespace zantry {

using ContextBuilder = AppContext (*)(AssetTable);

// Starts the context thread (8 MiB stack, named for its job), moves `assets` into it and
// waits for it. A thread that cannot start gives the error text
// "unable to create thread with 8MiB stack: {os error}". A builder that fails ends the
// process at once with exit code 101, after one line on standard error; no window opens.
// `builder` is a seam for tests.
[[nodiscard]] std::expected<AppContext, std::string> create_app_context(
    AssetTable assets, ContextBuilder builder = &build_app_context);

}  // namespace zantry
