// Opening the status server on the fixed ports, each test inside a namespace of its
// own so the ports are free and parallel runs never meet.
#include <barrier>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/webui/listener_internal.h"
#include "components/webui/tests/fake_source.h"
#include "components/webui/tests/http_test_client.h"
#include "components/webui/web_ui_internal.h"
#include "tests/netns/netns_lab.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::NetnsLab;

// Keeps the stored handle under a mutex. access() gives open_web_ui_server a function that runs
// its callback on the handle with the lock held, so concurrent opens see and change it one at a
// time.
struct Slot {
  std::mutex mu;
  std::optional<WebUiHandle> handle;

  WebUiSlotAccess access() {
    return [this](const std::function<void(std::optional<WebUiHandle>&)>& f) {
      std::lock_guard lock(mu);
      f(handle);
    };
  }
};

// Records every URL it is asked to open; fails with `failure` while that is set.
struct Browser {
  std::mutex mu;
  std::vector<std::string> opened;
  std::optional<std::string> failure;

  // Captures this; every call is recorded before the current failure, if any, is returned.
  BrowserOpener opener() {
    return [this](const std::string& url) -> std::optional<std::string> {
      std::lock_guard lock(mu);
      opened.push_back(url);
      return failure;
    };
  }
};

WebUiOptions with_binder(PortBinder bind) {
  WebUiOptions options;
  options.bind = std::move(bind);
  return options;
}

// True only for a 200 on a fresh connection; a failed connect or send, or no answer, throws
// runtime_error and counts as false.
bool answers(std::uint16_t port) {
  try {
    return testing::http_request(port, "GET", "/api/status").status == 200;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Every port of the preferred range that accepts connections.
std::vector<std::uint16_t> listening_preferred_ports() {
  std::vector<std::uint16_t> out;
  for (std::uint16_t port = kFirstPreferredPort; port <= kLastPreferredPort; ++port) {
    try {
      // A connect that succeeds marks the port as listening; the returned descriptor is closed at
      // once when the temporary goes away.
      testing::connect_loopback(port);
      out.push_back(port);
    } catch (const std::runtime_error&) {
    }
  }
  return out;
}

class WebUiNetnsTest : public ::testing::Test {
 protected:
  // The namespace is entered on the test thread, so the binds and connects of the test body happen
  // inside it.
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
    lab_.emplace();
    ns_ = lab_->add_namespace("webui");
    inside_.emplace(ns_);
  }
  // served is copied before the handle is dropped, and the test expects the server to end within
  // 30s after that. Only then is the namespace left and the lab torn down.
  void TearDown() override {
    if (slot_.handle) {
      auto served = slot_.handle->served;
      slot_.handle.reset();
      EXPECT_EQ(served.wait_for(30s), std::future_status::ready);
    }
    inside_.reset();
    lab_.reset();
  }

  // Every call shares one slot, source and browser, so a later call sees the server an earlier one
  // stored.
  std::expected<OpenedWebUi, std::string> open(const WebUiOptions& options = {}) {
    return open_web_ui_server(slot_.access(), source_, browser_.opener(), options);
  }

  std::optional<NetnsLab> lab_;
  std::string ns_;
  std::optional<NetnsLab::Enter> inside_;
  Slot slot_;
  Browser browser_;
  std::shared_ptr<testing::FakeSource> source_ = std::make_shared<testing::FakeSource>();
};

TEST_F(WebUiNetnsTest, FirstPortThenReuseWithTheBrowserOpenedEveryTime) {
  auto first = open();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->url, "http://127.0.0.1:17890");
  EXPECT_EQ(first->port, 17890);
  EXPECT_EQ(first->bind_host, "127.0.0.1");
  EXPECT_TRUE(answers(17890));

  int binds = 0;
  // The stored server is reused: this binder is never called (binds stays 0), yet the browser is
  // opened again with the same URL.
  auto second = open(with_binder([&](std::uint16_t port) {
    ++binds;
    return bind_loopback_listener(port);
  }));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->url, first->url);
  EXPECT_EQ(second->port, 17890);
  EXPECT_EQ(binds, 0);
  EXPECT_THAT(browser_.opened, ::testing::ElementsAre("http://127.0.0.1:17890", "http://127.0.0.1:17890"));
}

TEST_F(WebUiNetnsTest, TakenPortMovesUp) {
  auto held = bind_loopback_listener(17890);
  ASSERT_TRUE(held);
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->url, "http://127.0.0.1:17891");
  EXPECT_EQ(opened->port, 17891);
  EXPECT_TRUE(answers(17891));
}

TEST_F(WebUiNetnsTest, AllPreferredPortsTakenGivesASystemPort) {
  // All ten preferred ports stay bound by the test until it ends, leaving only a system port.
  std::vector<platform::UniqueFd> held;
  for (std::uint16_t port = kFirstPreferredPort; port <= kLastPreferredPort; ++port) {
    auto fd = bind_loopback_listener(port);
    ASSERT_TRUE(fd) << port;
    held.push_back(std::move(*fd));
  }
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->port < kFirstPreferredPort || opened->port > kLastPreferredPort) << opened->port;
  EXPECT_EQ(opened->url, fmt::format("http://127.0.0.1:{}", opened->port));
  EXPECT_TRUE(answers(opened->port));
}

TEST_F(WebUiNetnsTest, EveryBindFailingGivesPort17899sErrorAndALaterCallTriesAgain) {
  std::vector<std::uint16_t> asked;
  auto failed = open(with_binder([&](std::uint16_t port) -> ListenerResult {
    asked.push_back(port);
    return std::unexpected(fmt::format("refused {}", port));
  }));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to bind Zantry WebUI on 127.0.0.1 (tried preferred ports and ephemeral): refused 17899");
  // Eleven tries: the ten preferred ports, then port 0.
  EXPECT_EQ(asked.size(), 11u);
  EXPECT_FALSE(slot_.handle);
  EXPECT_TRUE(browser_.opened.empty());

  // With the default binder the call succeeds on 17890, so the failed call left nothing stored and
  // nothing bound.
  auto later = open();
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->port, 17890);
}

TEST_F(WebUiNetnsTest, BrowserFailureKeepsTheServerForTheNextCall) {
  browser_.failure = "no handler for http";
  auto failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to open browser: no handler for http");
  // The browser failed, but the server is still stored and answering; the next call reuses it and
  // asks the browser a second time.
  ASSERT_TRUE(slot_.handle);
  EXPECT_TRUE(answers(17890));

  browser_.failure.reset();
  auto next = open();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->url, "http://127.0.0.1:17890");
  EXPECT_EQ(browser_.opened.size(), 2u);
}

TEST_F(WebUiNetnsTest, TwoFirstCallsAtOnceLeaveOneServerAndBothAnswerItsUrl) {
  // Both calls bind before either stores its handle.
  std::barrier both_bound(2);
  // A successful bind waits at the barrier for the other call; that call finds 17890 taken and
  // binds 17891 before arriving.
  auto binder = [&](std::uint16_t port) {
    auto listener = bind_loopback_listener(port);
    if (listener) both_bound.arrive_and_wait();
    return listener;
  };
  // Each result starts as an error, so a thread that never assigns its result fails the assertions
  // below.
  std::expected<OpenedWebUi, std::string> results[2] = {std::unexpected(""), std::unexpected("")};
  std::vector<std::thread> calls;
  for (int i = 0; i < 2; ++i) {
    calls.emplace_back([&, i] {
      // Each thread enters the namespace itself, since the one entered in SetUp holds for the test
      // thread only.
      NetnsLab::Enter inside(ns_);
      results[i] = open(with_binder(binder));
    });
  }
  for (auto& t : calls) t.join();

  ASSERT_TRUE(results[0]) << results[0].error();
  ASSERT_TRUE(results[1]) << results[1].error();
  EXPECT_EQ(results[0]->url, results[1]->url);
  EXPECT_EQ(results[0]->port, results[1]->port);
  ASSERT_TRUE(slot_.handle);
  // Both calls return the URL of the server that was stored, not the one the loser bound.
  EXPECT_EQ(web_ui_url(*slot_.handle), results[0]->url);
  EXPECT_EQ(browser_.opened.size(), 2u);

  // The loser's server ends on its own: only the stored one keeps listening.
  std::vector<std::uint16_t> listening;
  // Polls for up to 30s until exactly one preferred port still accepts connections.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    listening = listening_preferred_ports();
    if (listening.size() == 1) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_THAT(listening, ::testing::ElementsAre(results[0]->port));
  EXPECT_TRUE(answers(results[0]->port));
}

}  // namespace
}  // namespace zantry
