// The update check of a build whose download base is the scenario's own HTTPS server on
// the PC's loopback: a newer release offers its page, an unreachable server shows nothing.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

class Update : public Scenario {
 protected:
  // The lab build behind a wrapper that lays the run's own authority over the system's
  // bundle, in a mount namespace of its own (private, so the machine never sees it).
  std::string trusting(const std::string& certs) {
    const std::string wrapper = app_->scratch() + "/zantry-trusting";
    std::ofstream(wrapper) << fmt::format(
        "#!/bin/sh\n"
        "exec /usr/bin/unshare --mount --propagation private /bin/sh -c "
        "'/usr/bin/mount --bind \"$0\" {} && exec \"$@\"' '{}/ca.pem' '{}' \"$@\"\n",
        kSystemBundle, certs, ZANTRY_UPDATE_LAB_BINARY);
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    return wrapper;
  }

  std::size_t skip_lines() {
    const std::string log = program_log();
    std::size_t n = 0;
    for (auto at = log.find("[update] check skipped: "); at != std::string::npos;
         at = log.find("[update] check skipped: ", at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(Update, ANewerReleaseOffersItsPageAndAnUnreachableServerShowsNothing) {
  const std::string certs = app_->scratch() + "/certs";
  std::filesystem::create_directories(certs);
  ASSERT_NO_THROW(make_test_certificates(certs));
  UpdateServer server(app_->lab(), app_->pc(), certs, ZANTRY_UPDATE_PORT, "/zantry/macos-arm64/latest.json",
                      R"({"version": "v9.0.0", "page": "https://zantry.example/releases/9.0.0",
                          "dmg": "https://zantry.example/releases/9.0.0/zantry.dmg", "sha256": null})");
  const std::string program = trusting(certs);

  open(program);
  ASSERT_TRUE(shows("Update available (v9.0.0)", 30s)) << page_text() << program_log();
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/zantry/macos-arm64/latest.json"}));
  press("Download");
  EXPECT_EQ(app_->wait_opened(1, 30s), (std::vector<std::string>{"https://zantry.example/releases/9.0.0"}));
  EXPECT_EQ(skip_lines(), 0u) << program_log();
  EXPECT_EQ(read_file(kSystemBundle).find(read_file(certs + "/ca.pem")), std::string::npos)
      << "the test authority reached the machine's own bundle";

  // Nobody listens any more: the check at start shows nothing and says why on one line.
  server.stop();
  close();
  open(program);
  ASSERT_TRUE(eventually([&] { return skip_lines() == 1; }, 30s)) << program_log();
  EXPECT_NE(program_log().find(fmt::format("[update] check skipped: Failed to connect to 127.0.0.1 port {}",
                                           ZANTRY_UPDATE_PORT)),
            std::string::npos)
      << program_log();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(shows("Update available", 0ms)) << page_text();
  EXPECT_EQ(app_->opened_urls().size(), 1u);
  tab("Settings");
  press("Check for updates");
  EXPECT_TRUE(shows("Could not check for updates")) << page_text();
  EXPECT_EQ(skip_lines(), 2u) << program_log();
}

}  // namespace
}  // namespace zantry::testing
