// The update check against local HTTPS servers on 127.0.0.1, with a certificate
// authority made for this run. Nothing here reaches the built-in addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "components/update/update_check_internal.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_certificates.h"

// The child server is given this test's own environment.
extern char** environ;

namespace zantry {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing::make_test_certificates;
using testing::ScratchDir;

class UpdateFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT_NO_FATAL_FAILURE is needed because a failed assertion inside start_server only
    // returns from that function; without it SetUp would go on with no ports.
    ASSERT_NO_THROW(make_test_certificates(dir_));
    ASSERT_NO_FATAL_FAILURE(start_server());
    options_.ca_file = (dir_ / "ca.pem").string();
    // A one-second read time-out lets the stall cases fail quickly.
    options_.read_timeout = std::chrono::seconds(1);
    // No case tests the connect time-out, and a handshake on a loaded machine can be slow.
    options_.connect_timeout = std::chrono::seconds(30);
  }

  void TearDown() override {
    stdin_.reset();  // the server ends when its standard input closes
    // pid_ is -1 when spawning was never reached.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Spawns the server script with pipes on its standard input and output, then waits for its first
  // output line, which names the trusted and untrusted ports.
  void start_server() {
    auto python = platform::find_system_program("python3");
    ASSERT_TRUE(python) << "python3 not found";
    int in[2], out[2];
    // Both pipes are close-on-exec so the child keeps only descriptors 0 and 1, which dup2 leaves
    // open across exec.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    UniqueFd in_read(in[0]), out_write(out[1]);
    // The fixture keeps the write end of the server's input. in_read and out_write close when this
    // function returns, after the spawn has duplicated them.
    stdin_.reset(in[1]);
    UniqueFd out_read(out[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    std::vector<std::string> args = {*python,
                                     ZANTRY_TEST_HTTPS_SERVER,
                                     (dir_ / "server.pem").string(),
                                     (dir_ / "server.key").string(),
                                     (dir_ / "untrusted.pem").string(),
                                     (dir_ / "untrusted.key").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, python->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
    // Closing the parent's write end of the output pipe makes read return 0 if the server exits,
    // which ASSERT_GT reports instead of a hang.
    out_write.reset();

    std::string line;
    // Output may arrive in pieces, so it is read until a newline appears, with each wait limited
    // to 30 seconds.
    while (line.find('\n') == std::string::npos) {
      pollfd pfd{out_read.get(), POLLIN, 0};
      ASSERT_EQ(::poll(&pfd, 1, 30000), 1) << "test server did not start";
      char buf[64];
      ssize_t n = ::read(out_read.get(), buf, sizeof buf);
      ASSERT_GT(n, 0) << "test server ended";
      line.append(buf, static_cast<std::size_t>(n));
    }
    // The first line is expected to hold two decimal numbers: the trusted port, then the untrusted
    // port.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &trusted_port_, &untrusted_port_), 2) << line;
  }

  std::string url(int port, std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port) + std::string(path);
  }

  // scratch_ must stay declared before dir_, which is initialised from its path.
  ScratchDir scratch_{"zantry-update"};
  fs::path dir_ = scratch_.path();
  pid_t pid_ = -1;
  UniqueFd stdin_;
  int trusted_port_ = 0;
  int untrusted_port_ = 0;
  HttpsOptions options_;
};

// A port that refuses: bound, never listening, held for the test's duration.
UniqueFd refusing_socket(int& port) {
  // Binding to port 0 lets the system choose, and getsockname reads the port back. Without listen,
  // connections to it are refused, and keeping the descriptor open holds the port.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

TEST_F(UpdateFetch, ManifestsAndFailures) {
  int refused_port = 0;
  UniqueFd refused = refusing_socket(refused_port);
  ASSERT_TRUE(refused);

  // The expected record for the newer manifest has an update available, and its page serves as
  // both the download and the page address.
  UpdateInfo newer{true,
                   "0.1.2",
                   "v9.0.0",
                   "https://site.test/release",
                   "https://site.test/release",
                   "https://dl.test/z.dmg",
                   true};
  // The equal and older records carry the built-in fallbacks for page and package, and no update,
  // since the version is not below the current one.
  UpdateInfo equal{false, "0.1.2", "0.1.2", product_page_url(), product_page_url(), default_package_url(),
                   true};
  UpdateInfo older{false, "0.1.2", "0.0.9", product_page_url(), product_page_url(), default_package_url(),
                   true};
  struct Case {
    std::string url;
    std::optional<UpdateInfo> info;  // none: the not-checked record
    std::string diagnostic;          // the start of the standard-error line
  };
  // Five redirects still give the manifest and a sixth fails. The untrusted server fails
  // certificate checking, and the stall paths end by the one-second read time-out, in headers or
  // in body.
  const Case cases[] = {
      {url(trusted_port_, "/manifest/newer"), newer, ""},
      {url(trusted_port_, "/manifest/equal"), equal, ""},
      {url(trusted_port_, "/manifest/older"), older, ""},
      {url(trusted_port_, "/redirect/5"), newer, ""},
      {url(trusted_port_, "/redirect/6"), std::nullopt,
       "[update] check skipped: Maximum (5) redirects followed"},
      {url(trusted_port_, "/missing"), std::nullopt, "[update] check skipped: HTTP 404\n"},
      // Only 200 to 299 carry the manifest: a 300 without Location is not followed, and a
      // final 199 is reported by the client as a broken exchange after its headers.
      {url(trusted_port_, "/status/199"), std::nullopt, "[update] check skipped: HTTP 199\n"},
      {url(trusted_port_, "/status/200"), newer, ""},
      {url(trusted_port_, "/status/299"), newer, ""},
      {url(trusted_port_, "/status/300"), std::nullopt, "[update] check skipped: HTTP 300\n"},
      {url(trusted_port_, "/notjson"), std::nullopt, "[update] check skipped: parse: "},
      {url(trusted_port_, "/manifest/badversion"), std::nullopt,
       "[update] check skipped: invalid version in manifest: latest\n"},
      {url(trusted_port_, "/stall/headers"), std::nullopt, "[update] check skipped: Operation too slow"},
      {url(trusted_port_, "/stall/body"), std::nullopt,
       "[update] check skipped: read body: Operation too slow"},
      {url(untrusted_port_, "/manifest/newer"), std::nullopt,
       "[update] check skipped: SSL certificate problem"},
      {url(refused_port, "/manifest/newer"), std::nullopt, "[update] check skipped: Failed to connect"},
      // The redirect's own response has ended: the failure is the request's, not its body's.
      {url(trusted_port_, "/redirect-to-port/" + std::to_string(refused_port)), std::nullopt,
       "[update] check skipped: Failed to connect"},
  };
  // Standard error is captured per case, so each case's line is checked alone.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto info = fetch_update_info("0.1.2", c.url, options_);
    auto diagnostic = ::testing::internal::GetCapturedStderr();
    // A case without a record expects the not-checked record.
    EXPECT_EQ(info, c.info.value_or(update_info_unchecked("0.1.2"))) << c.url;
    // Only the start is compared, since the rest comes from the client or the parser.
    EXPECT_TRUE(diagnostic.starts_with(c.diagnostic)) << c.url << ": " << diagnostic;
    if (c.diagnostic.empty()) {
      EXPECT_EQ(diagnostic, "") << c.url;
    } else {
      // A failure writes exactly one line.
      EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;
    }
  }
}

TEST_F(UpdateFetch, SystemStoreDoesNotTrustTheTestAuthority) {
  // Clearing the certificate file leaves the system store, which does not hold this run's
  // authority.
  options_.ca_file.clear();
  ::testing::internal::CaptureStderr();
  auto info = fetch_update_info("0.1.2", url(trusted_port_, "/manifest/newer"), options_);
  auto diagnostic = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(info, update_info_unchecked("0.1.2"));
  EXPECT_TRUE(diagnostic.starts_with("[update] check skipped: SSL certificate problem")) << diagnostic;
}

}  // namespace
}  // namespace zantry
