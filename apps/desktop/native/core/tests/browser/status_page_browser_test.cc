// Runs the browser check of the status page (components/webui/tests/browser) inside a
// namespace of its own: the fixture's server takes the fixed ports there, and chromium
// reaches nothing but that namespace's loopback.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/netns/netns_lab.h"

namespace zantry::testing {
namespace {

TEST(StatusPageInBrowser, RendersTheStateAndFollowsItsChanges) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  const std::string root = ZANTRY_SOURCE_ROOT;
  if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/node", X_OK) != 0 ||
      !std::filesystem::exists(root + "/apps/desktop/web/node_modules/playwright-core")) {
    GTEST_SKIP() << "needs chromium, node and the front end's node_modules (scripts/setup)";
  }
  NetnsLab lab;
  const std::string ns = lab.add_namespace("page");
  const std::string home = lab.scratch_dir();
  std::string output;
  const int code =
      lab.run(ns,
              {"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home,
               "ZANTRY_SOURCE_DIR=" + root, "ZANTRY_STATUS_FIXTURE=" STATUS_PAGE_FIXTURE, "/usr/bin/node",
               root + "/components/webui/tests/browser/status_page_browser.mjs"},
              &output);
  EXPECT_EQ(code, 0) << output;
}

}  // namespace
}  // namespace zantry::testing
