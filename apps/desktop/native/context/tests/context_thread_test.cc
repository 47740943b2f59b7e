/*
 * Tests create_app_context, which builds the context on a dedicated thread using a builder
 * function that can be swapped out. The observing builder records the thread's stack size and name
 * into globals before building normally. context_thread_body is checked on its own to show how it
 * turns exceptions into a failure text. A death test then shows that a failed creation prints one
 * line and exits with code 101.
 */
#include "apps/desktop/native/context/context_thread.h"
#include "apps/desktop/native/context/context_thread_internal.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zantry {
namespace {

// The builder writes this on the context thread and the test reads it afterwards, hence the
// atomic.
std::atomic<std::size_t> seen_stack{0};
char seen_name[32];

AppContext observing_builder(AssetTable assets) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    seen_stack = size;
    pthread_attr_destroy(&attr);
  }
  // Linux limits thread names to 15 characters plus NUL; "gen-app-context" uses all 15.
  pthread_getname_np(pthread_self(), seen_name, sizeof seen_name);
  return build_app_context(assets);
}

AppContext failing_builder(AssetTable) { throw ContextCreationError("version: leading zero in minor"); }
AppContext throwing_anything(AssetTable) { throw 7; }

TEST(ContextThread, BuildsTheRecordOnAThreadWithAnEightMiBStack) {
  auto ctx = create_app_context(embedded_asset_table(), &observing_builder);
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->config.windows.at(0).label, "main");
  EXPECT_EQ(ctx->assets.files().size(), embedded_asset_table().files().size());
  EXPECT_GE(seen_stack.load(), kContextThreadStackBytes);
  // The reported stack may be at or above the requested size, but must stay within one MiB of it.
  EXPECT_LT(seen_stack.load(), kContextThreadStackBytes + 1024 * 1024);
  EXPECT_STREQ(seen_name, "gen-app-context");
}

TEST(ContextThread, TheBodyCatchesWhatTheBuilderThrows) {
  ContextThreadResult failed = context_thread_body(embedded_asset_table(), &failing_builder);
  EXPECT_FALSE(failed.context.has_value());
  EXPECT_EQ(failed.failure, "version: leading zero in minor");
  // A ContextCreationError contributes its message. Any other thrown value, such as this int,
  // becomes "unknown failure". With the builder argument omitted, a context is produced.
  EXPECT_EQ(context_thread_body(embedded_asset_table(), &throwing_anything).failure, "unknown failure");
  EXPECT_TRUE(context_thread_body(embedded_asset_table()).context.has_value());
}

TEST(ContextThreadDeathTest, AFailedCreationEndsTheProcessWithCode101AfterOneLine) {
  // The threadsafe style re-executes the test binary for the child, so the spawned context thread
  // does not run in a forked copy of this multithreaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)create_app_context(embedded_asset_table(), &failing_builder),
              ::testing::ExitedWithCode(101),
              ::testing::Eq("the generated application context failed (panicked) during creation: "
                            "version: leading zero in minor\n"));
}

}  // namespace
}  // namespace zantry
