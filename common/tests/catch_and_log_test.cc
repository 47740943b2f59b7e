/*
 * Checks catch_and_log with a body that returns, one that throws a std::exception and one that
 * throws an int. It returns true only when the body returned, and a throw becomes one line made of
 * the prefix and the exception's text, or "unknown failure".
 */
#include "common/catch_and_log.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(CatchAndLog, WritesOneLineForWhatTheBodyThrowsAndGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool returned;
    std::string line;
  };
  // Without a sink the line goes to standard error ending in a newline; a body that returns writes
  // nothing.
  const Case cases[] = {
      {"returns", [] {}, true, ""},
      {"throws a std::exception", [] { throw std::runtime_error("disk gone"); }, false,
       "[job] failed: disk gone\n"},
      {"throws something else", [] { throw 42; }, false, "[job] failed: unknown failure\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const bool returned = catch_and_log("[job] failed", c.body);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.name;
    EXPECT_EQ(returned, c.returned) << c.name;
  }
}

TEST(CatchAndLog, GivesTheLineToTheSinkInsteadOfStandardError) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool returned;
    std::vector<std::string> lines;
  };
  // With a sink the same line arrives without its newline and standard error stays empty, so the
  // line is never written twice.
  const Case cases[] = {
      {"returns", [] {}, true, {}},
      {"throws a std::exception",
       [] { throw std::runtime_error("disk gone"); },
       false,
       {"[job] failed: disk gone"}},
      {"throws something else", [] { throw 42; }, false, {"[job] failed: unknown failure"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    ::testing::internal::CaptureStderr();
    const bool returned =
        catch_and_log("[job] failed", c.body, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(returned, c.returned) << c.name;
  }
}

}  // namespace
}  // namespace zantry
