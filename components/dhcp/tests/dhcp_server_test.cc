#include "components/dhcp/dhcp_server_internal.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/os_error.h"
#include "components/dhcp/address_check.h"
#include "components/dhcp/tests/dhcp_builder.h"
#include "tests/support/fake_arp.h"
#include "tests/support/fake_socket.h"
#include "tests/support/gathered.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::FakeSocket;
using namespace std::chrono_literals;
using platform::DatagramSocket;
using platform::SocketError;
using platform::UdpEndpoint;
using testing::RequestBuilder;
using testing::test_mac;
using Bytes = std::vector<std::uint8_t>;

// The pool's interface as the server thread sees it: the index its name has now, and
// the sockets opened on it (FakeSockets on `socket`, or `open_error` when set).
struct FakeInterface {
  std::mutex mu;
  std::optional<std::uint32_t> index;
  int open_error = 0;
  int opens = 0;
  std::shared_ptr<FakeSocket::State> socket = std::make_shared<FakeSocket::State>();
  // Runs at each open, under `mu`, with the open's number (from 1): may change `index`
  // and `open_error`, which the open then uses.
  std::function<void(FakeInterface&, int)> on_open;

  void set(std::optional<std::uint32_t> i, int error = 0) {
    std::lock_guard l(mu);
    index = i;
    open_error = error;
  }
  int opened() {
    std::lock_guard l(mu);
    return opens;
  }
  DhcpServer::SocketOpener opener() {
    return [this](const std::string&) -> std::expected<std::unique_ptr<DatagramSocket>, SocketError> {
      std::lock_guard l(mu);
      ++opens;
      if (on_open) on_open(*this, opens);
      if (open_error) return std::unexpected(SocketError::from_errno(open_error));
      return std::make_unique<FakeSocket>(socket);
    };
  }
  DhcpServer::IndexLookup lookup() {
    return [this](const std::string&) {
      std::lock_guard l(mu);
      return index;
    };
  }
};

// The server's log lines, gathered from its thread.
struct LogLines : testing::Gathered<std::string> {
  DhcpServer::LogSink sink() {
    return [this](std::string_view line) { add(std::string(line)); };
  }
};

PoolConfig test_pool() {
  PoolConfig p;
  p.interface_name = "veth0";
  return p;
}

class DhcpServerTest : public ::testing::Test {
 protected:
  DhcpServerTest() : server({.log = log.sink()}) { EXPECT_TRUE(server.configure(test_pool())); }

  std::vector<std::string> logged() { return log.taken(); }
  std::unique_ptr<DatagramSocket> fake() { return std::make_unique<FakeSocket>(state); }

  std::shared_ptr<FakeSocket::State> state = std::make_shared<FakeSocket::State>();
  LogLines log;
  DhcpServer server;
};

TEST_F(DhcpServerTest, ErrorTexts) {
  EXPECT_EQ(message(DhcpError::not_running()), "DHCP server is not running");
  EXPECT_EQ(message(DhcpError::already_running()), "DHCP server is already running");
  EXPECT_EQ(message(DhcpError::pool(PoolError::ServerInRange)),
            "server IP must not fall inside the assignable pool range");
  EXPECT_EQ(message(DhcpError::from_lease(LeaseError::NoFreeAddress)), "no free addresses in pool");
  EXPECT_EQ(message(DhcpError::from_lease(LeaseError::RequestedUnavailable)),
            "requested address not available");
  EXPECT_EQ(message(DhcpError::socket("x (os error 1)")), "socket error: x (os error 1)");
  EXPECT_EQ(message(LeaseError::NoFreeAddress), "no free addresses in pool");
  EXPECT_EQ(message(LeaseError::RequestedUnavailable), "requested address not available");
  EXPECT_EQ(format_recv_error(SocketError::from_errno(ECONNREFUSED), 3),
            "recv error #3: Connection refused (os error 111) (kind ConnectionRefused, os error 111)");
  EXPECT_EQ(format_recv_error(SocketError{0, "odd"}, 1), "recv error #1: odd (kind Other, no os code)");
}

TEST_F(DhcpServerTest, ConfigureKeepsOldPoolOnFailure) {
  PoolConfig bad = test_pool();
  bad.interface_name = " \t";
  EXPECT_EQ(server.configure(bad).error(), DhcpError::pool(PoolError::InterfaceRequired));
  EXPECT_EQ(server.pool(), test_pool());
  ASSERT_TRUE(server.start_with_socket(fake()));
  EXPECT_EQ(server.configure(test_pool()).error(), DhcpError::already_running());
}

// The default pool never passed configure: each start checks the pool once, start
// before it binds, start_with_socket after its running check.
TEST(DhcpServerStart, UnconfiguredPoolIsRefusedBeforeAnythingHappens) {
  FakeInterface nic;
  DhcpServer server(
      {.log = [](std::string_view) {}, .open_socket = nic.opener(), .interface_index = nic.lookup()});
  EXPECT_EQ(server.start().error(), DhcpError::pool(PoolError::InterfaceRequired));
  EXPECT_EQ(nic.opened(), 0) << "no bind for a pool that fails";
  auto state = std::make_shared<FakeSocket::State>();
  EXPECT_EQ(server.start_with_socket(std::make_unique<FakeSocket>(state)).error(),
            DhcpError::pool(PoolError::InterfaceRequired));
  EXPECT_FALSE(server.is_running());
}

TEST_F(DhcpServerTest, StoppedServer) {
  EXPECT_FALSE(server.is_running());
  EXPECT_EQ(server.assign_lease(test_mac(1), std::nullopt).error(), DhcpError::not_running());
  server.stop();  // a stop of a stopped server just returns
  EXPECT_TRUE(server.leases().empty());
  EXPECT_EQ(server.take_last_error(), std::nullopt);
}

TEST_F(DhcpServerTest, AnswersGoToBroadcastOrCiaddrOnPort68) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  state->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).bytes());
  state->push(RequestBuilder(DhcpMessageType::Inform, test_mac(1)).ciaddr({192, 168, 99, 60}).bytes());
  ASSERT_TRUE(eventually([&] { return state->sends().size() == 2; }));
  EXPECT_EQ(state->sends()[0].to, (UdpEndpoint{{192, 168, 99, 255}, 68}));
  EXPECT_EQ(state->sends()[1].to, (UdpEndpoint{{192, 168, 99, 60}, 68}));
}

TEST_F(DhcpServerTest, AssignLeaseAndSecondStart) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  EXPECT_TRUE(server.is_running());
  auto lease = server.assign_lease(test_mac(1), "printer");
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->ip, (Ipv4Addr{192, 168, 99, 10}));
  EXPECT_EQ(server.leases(), std::vector<ActiveLease>{*lease});
  auto state2 = std::make_shared<FakeSocket::State>();
  EXPECT_EQ(server.start_with_socket(std::make_unique<FakeSocket>(state2)).error(),
            DhcpError::already_running());
  EXPECT_TRUE(server.is_running());
  server.stop();
  EXPECT_FALSE(server.is_running());
  EXPECT_TRUE(server.leases().empty());
}

// A declined address is kept from every client until the server stops or starts: each
// empties the lease table, the held addresses with it.
TEST_F(DhcpServerTest, StopAndStartReleaseDeclinedAddresses) {
  const auto offered = [&](std::uint8_t client) -> std::optional<Ipv4Addr> {
    const std::size_t before = state->sends().size();
    state->push(RequestBuilder(DhcpMessageType::Discover, test_mac(client)).bytes());
    if (!eventually([&] { return state->sends().size() > before; })) return std::nullopt;
    return decode_dhcp_message(state->sends().back().bytes)->yiaddr;
  };
  for (const bool give_up : {false, true}) {
    const char* name = give_up ? "start after a give-up" : "stop and start";
    ASSERT_TRUE(server.start_with_socket(fake())) << name;
    ASSERT_EQ(server.assign_lease(test_mac(1), std::nullopt)->ip, (Ipv4Addr{192, 168, 99, 10})) << name;
    state->push(RequestBuilder(DhcpMessageType::Decline, test_mac(1)).requested({192, 168, 99, 10}).bytes());
    EXPECT_EQ(offered(2), (Ipv4Addr{192, 168, 99, 11})) << name;
    EXPECT_TRUE(server.leases().empty()) << name;
    if (give_up) {
      for (unsigned i = 0; i < DhcpServer::kGiveUpAfter; ++i) state->push(ENETDOWN);
      ASSERT_TRUE(eventually([&] { return !server.is_running(); })) << name;
    } else {
      server.stop();
    }
    ASSERT_TRUE(server.start_with_socket(fake())) << name;
    EXPECT_EQ(offered(3), (Ipv4Addr{192, 168, 99, 10})) << name;
    server.stop();
  }
}

TEST_F(DhcpServerTest, UnsettableTimeoutIsSocketError) {
  state->timeout_error = EBADF;
  EXPECT_EQ(message(server.start_with_socket(fake()).error()),
            "socket error: Bad file descriptor (os error 9)");
  EXPECT_FALSE(server.is_running());
}

TEST(DhcpServerStart, ThreadThatCannotStartLeavesTheServerStopped) {
  struct Case {
    std::string what;
    std::function<void()> fail;
    std::string want;
  } cases[] = {
      {"no thread resources", [] { throw std::system_error(EAGAIN, std::generic_category()); },
       "socket error: Resource temporarily unavailable (os error 11)"},
      {"no memory", [] { throw std::bad_alloc(); }, "socket error: Cannot allocate memory (os error 12)"},
      {"anything else", [] { throw std::runtime_error("odd"); }, "socket error: odd"},
  };
  for (const auto& c : cases) {
    int starts = 0;
    DhcpServer server({.log = [](std::string_view) {},
                       .start_thread =
                           [&](std::function<void()> body) {
                             if (++starts == 1) c.fail();
                             return std::thread(std::move(body));
                           }});
    ASSERT_TRUE(server.configure(test_pool()));
    auto state = std::make_shared<FakeSocket::State>();
    auto started = server.start_with_socket(std::make_unique<FakeSocket>(state));
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(message(started.error()), c.want) << c.what;
    EXPECT_FALSE(server.is_running()) << c.what;
    EXPECT_EQ(state.use_count(), 1) << c.what << ": the socket was not released";
    // The failed start refuses nothing later.
    EXPECT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(state))) << c.what;
    EXPECT_TRUE(server.is_running()) << c.what;
  }
}

TEST_F(DhcpServerTest, ThreadIsNamed) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  EXPECT_TRUE(eventually([] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "zantry-dhcp") return true;
    }
    return false;
  }));
}

TEST_F(DhcpServerTest, NineteenErrorsThenADatagramKeepRunning) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 19; ++i) state->push(ECONNREFUSED);
    state->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).bytes());
  }
  ASSERT_TRUE(eventually([&] { return state->pending() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.is_running());
  // Each run of failures writes only its first.
  const std::string first =
      "[dhcp] recv error #1: Connection refused (os error 111) (kind ConnectionRefused, os error 111)";
  EXPECT_EQ(logged(), (std::vector<std::string>{first, first}));
}

TEST_F(DhcpServerTest, OversizedDatagramsNeverCountTowardTheGiveUp) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  for (int i = 0; i < 19; ++i) state->push(ECONNREFUSED);
  for (int i = 0; i < 25; ++i) state->push(EMSGSIZE);
  for (int i = 0; i < 19; ++i) state->push(ECONNREFUSED);
  ASSERT_TRUE(eventually([&] { return state->pending() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.is_running());
  EXPECT_EQ(server.take_last_error(), std::nullopt);
  // Like a datagram, an oversized one ends a run of failures.
  const std::string first =
      "[dhcp] recv error #1: Connection refused (os error 111) (kind ConnectionRefused, os error 111)";
  EXPECT_EQ(logged(), (std::vector<std::string>{first, first}));
}

TEST_F(DhcpServerTest, TwentyErrorsGiveUpWithStoredText) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  ASSERT_TRUE(server.assign_lease(test_mac(1), std::nullopt));
  for (int i = 0; i < 20; ++i) {
    state->push(ENETDOWN);
    state->push(EAGAIN);  // time-outs between failures do not reset the count
  }
  ASSERT_TRUE(eventually([&] { return !server.is_running(); }));
  const auto l = logged();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(
      l[1],
      "[dhcp] giving up: recv error #20: Network is down (os error 100) (kind NetworkDown, os error 100)");
  EXPECT_EQ(server.leases().size(), 1u);  // kept until the next stop or start
  server.stop();
  EXPECT_TRUE(server.leases().empty());
  EXPECT_EQ(server.take_last_error(), "Network is down (os error 100)");
  EXPECT_EQ(server.take_last_error(), std::nullopt);
}

TEST_F(DhcpServerTest, NextStartClearsLastError) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  for (int i = 0; i < 20; ++i) state->push(ECONNRESET);
  ASSERT_TRUE(eventually([&] { return !server.is_running(); }));
  // A new start replaces the ended thread without a stop in between.
  ASSERT_TRUE(server.start_with_socket(fake()));
  EXPECT_EQ(server.take_last_error(), std::nullopt);
}

TEST_F(DhcpServerTest, ExceptionInThreadIsStoredLikeAGiveUp) {
  ASSERT_TRUE(server.start_with_socket(fake()));
  state->push(FakeSocket::Throw{});
  ASSERT_TRUE(eventually([&] { return !server.is_running(); }));
  EXPECT_EQ(server.take_last_error(), "boom");
}

// The two ways a thread gives up, each a case of the stop tests below.
struct GiveUpCase {
  const char* name;
  std::vector<FakeSocket::Result> steps;
};
std::vector<GiveUpCase> give_up_cases() {
  return {
      {"the receive error that gives up",
       std::vector<FakeSocket::Result>(DhcpServer::kGiveUpAfter, ENETDOWN)},
      {"a receive that throws", {FakeSocket::Throw{}}},
  };
}

// An error the thread meets while stop() is under way is the stop's doing: nothing is
// left for the next look to report as a failure. The thread is held on its give-up
// line until the stop has begun.
TEST(DhcpServerStop, ErrorMetWhileStoppingLeavesNoError) {
  for (const auto& c : give_up_cases()) {
    std::atomic<bool> giving_up{false};
    const DhcpServer* self = nullptr;
    DhcpServer server({.log = [&](std::string_view line) {
      if (!line.starts_with("[dhcp] giving up")) return;
      giving_up.store(true);
      (void)eventually([&] { return !self->is_running(); });
    }});
    self = &server;
    ASSERT_TRUE(server.configure(test_pool()));
    auto state = std::make_shared<FakeSocket::State>();
    for (const auto& step : c.steps) state->push(step);
    ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(state))) << c.name;
    ASSERT_TRUE(eventually([&] { return giving_up.load(); })) << c.name;
    server.stop();
    EXPECT_EQ(server.take_last_error(), std::nullopt) << c.name;
  }
}

// The server keeps its last run for the error and the table, but not its port: once the
// thread has ended, by a stop or by giving up, the socket is closed, so another program
// (or the next start) can bind UDP/67.
TEST(DhcpServerStop, AnEndedRunLetsGoOfItsSocket) {
  std::vector<GiveUpCase> cases = give_up_cases();
  cases.push_back({"a stop", {}});
  for (const auto& c : cases) {
    DhcpServer server({.log = [](std::string_view) {}});
    ASSERT_TRUE(server.configure(test_pool()));
    auto state = std::make_shared<FakeSocket::State>();
    for (const auto& step : c.steps) state->push(step);
    ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(state))) << c.name;
    if (c.steps.empty()) server.stop();
    EXPECT_TRUE(eventually([&] { return state.use_count() == 1; })) << c.name << ": the socket stays open";
  }
}

// Whether the thread `tid` of this process sleeps in the kernel (a lock or a join).
bool thread_sleeps(pid_t tid) {
  const std::string stat = testing::read_file(fmt::format("/proc/self/task/{}/stat", tid));
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 3, ") S") == 0;
}

// A thread that found the flag set and is about to store its reason keeps stop() from
// clearing the flag until it has stored it: the look and the store are one step to a
// stop. The thread is held between them until stop() has cleared the flag or sleeps,
// waiting for the lock; the reason, met before the stop began, is kept.
TEST(DhcpServerStop, WaitsForAGiveUpThatFoundTheFlagSet) {
  for (const auto& c : give_up_cases()) {
    const pid_t stopper = ::gettid();
    std::atomic<bool> held{false}, stopping{false}, set_at_store{false};
    const DhcpServer* self = nullptr;
    DhcpServer server({.log = [](std::string_view) {},
                       .hold_before_error_store =
                           [&] {
                             held.store(true);
                             (void)eventually([&] { return stopping.load(); });
                             (void)eventually([&] { return !self->is_running() || thread_sleeps(stopper); },
                                              30s, 1ms);
                             set_at_store.store(self->is_running());
                           }});
    self = &server;
    ASSERT_TRUE(server.configure(test_pool()));
    auto state = std::make_shared<FakeSocket::State>();
    for (const auto& step : c.steps) state->push(step);
    ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(state))) << c.name;
    ASSERT_TRUE(eventually([&] { return held.load(); })) << c.name;
    stopping.store(true);
    server.stop();
    EXPECT_TRUE(set_at_store.load()) << c.name << ": stop() cleared the flag between the look and the store";
    EXPECT_TRUE(server.take_last_error()) << c.name;
  }
}

TEST(DhcpServerFollow, ReopensOnlyWhenTheInterfaceHasANewIndex) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> at_start, later;
    bool reopened;
    bool answers = true;
  } cases[] = {
      {"same index", 3, 3, false},
      {"interface gone: nothing is answered on the old link", 3, std::nullopt, false, false},
      {"new index", 3, 4, true},
      {"no interface at start: a socket handed in stays", std::nullopt, 4, false},
  };
  for (const auto& c : cases) {
    FakeInterface iface;
    iface.set(c.at_start);
    DhcpServer server(
        {.log = [](std::string_view) {}, .open_socket = iface.opener(), .interface_index = iface.lookup()});
    ASSERT_TRUE(server.configure(test_pool()));
    auto first = std::make_shared<FakeSocket::State>();
    ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(first))) << c.name;
    const auto lease = server.assign_lease(test_mac(1), "cam");
    ASSERT_TRUE(lease) << c.name;

    iface.set(c.later);
    if (c.reopened) {
      ASSERT_TRUE(eventually([&] { return iface.opened() == 1; })) << c.name;
    } else {
      // Each time-out is a look at the interface.
      for (int i = 0; i < 5; ++i) first->push(EAGAIN);
      ASSERT_TRUE(eventually([&] { return first->pending() == 0; })) << c.name;
    }
    // The socket the server now serves on answers, and the lease is still there.
    FakeSocket::State& serving = c.reopened ? *iface.socket : *first;
    serving.push(RequestBuilder(DhcpMessageType::Discover, test_mac(2)).bytes());
    if (c.answers) {
      EXPECT_TRUE(eventually([&] { return serving.sends().size() == 1; })) << c.name;
    } else {
      for (int i = 0; i < 3; ++i) serving.push(EAGAIN);
      ASSERT_TRUE(eventually([&] { return serving.pending() == 0; })) << c.name;
      EXPECT_EQ(serving.sends().size(), 0u) << c.name;
    }
    EXPECT_EQ(iface.opened(), c.reopened ? 1 : 0) << c.name;
    EXPECT_EQ(server.leases(), std::vector<ActiveLease>{*lease}) << c.name;
    EXPECT_TRUE(server.is_running()) << c.name;
  }
}

TEST(DhcpServerFollow, FailedReopensGiveUpLikeReceiveErrors) {
  FakeInterface iface;
  iface.set(3);
  LogLines log;
  DhcpServer server({.log = log.sink(), .open_socket = iface.opener(), .interface_index = iface.lookup()});
  ASSERT_TRUE(server.configure(test_pool()));
  ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(std::make_shared<FakeSocket::State>())));
  iface.set(4, EADDRINUSE);
  ASSERT_TRUE(eventually([&] { return !server.is_running(); }, 30s));
  EXPECT_EQ(iface.opened(), static_cast<int>(DhcpServer::kGiveUpAfter));
  EXPECT_EQ(server.take_last_error(), "Address already in use (os error 98)");
  EXPECT_EQ(
      log.taken(),
      (std::vector<std::string>{
          "[dhcp] recv error #1: Address already in use (os error 98) (kind AddrInUse, os error 98)",
          "[dhcp] giving up: recv error #20: Address already in use (os error 98) (kind AddrInUse, os error 98)"}));
}

// A re-open that succeeds ends a run of failures like a datagram does: 19 failed
// re-opens, one that works, then 19 more failures on the next new index, and the
// server still runs.
TEST(DhcpServerFollow, SuccessfulReopenEndsARunOfFailures) {
  constexpr int kRun = static_cast<int>(DhcpServer::kGiveUpAfter) - 1;
  FakeInterface iface;
  iface.set(3);
  iface.on_open = [](FakeInterface& i, int n) {
    if (n == kRun + 1) {
      i.open_error = 0;
      i.index = 5;  // replugged again: the socket just opened is stale at once
    } else if (n <= 2 * kRun + 1) {
      i.open_error = EADDRINUSE;
    } else {
      i.open_error = 0;
    }
  };
  LogLines log;
  DhcpServer server({.log = log.sink(), .open_socket = iface.opener(), .interface_index = iface.lookup()});
  ASSERT_TRUE(server.configure(test_pool()));
  ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(std::make_shared<FakeSocket::State>())));
  iface.set(4);
  ASSERT_TRUE(eventually([&] { return iface.opened() == 2 * kRun + 2 || !server.is_running(); }, 60s));
  ASSERT_TRUE(server.is_running()) << "gave up after " << iface.opened() << " opens";
  // The last open bound index 5: nothing more to follow.
  for (int i = 0; i < 5; ++i) iface.socket->push(EAGAIN);
  ASSERT_TRUE(eventually([&] { return iface.socket->pending() == 0; }));
  EXPECT_EQ(iface.opened(), 2 * kRun + 2);
  EXPECT_TRUE(server.is_running());
  EXPECT_EQ(server.take_last_error(), std::nullopt);
  const std::string first =
      "[dhcp] recv error #1: Address already in use (os error 98) (kind AddrInUse, os error 98)";
  EXPECT_EQ(log.taken(), (std::vector<std::string>{first, first}));
}

// The server with a cable to ask: a FakeArp whose receives the test may hold, as a
// slow cable keeps a check waiting.
struct CheckedServer {
  CheckedServer()
      : server({.log = log.sink(), .open_arp = [this](const std::string&) {
                  return std::expected<std::unique_ptr<platform::ArpChannel>, SocketError>(
                      std::make_unique<testing::FakeArp>(arp));
                }}) {}

  // The server's answers so far, as "OFFER 192.168.99.10" or "ACK ...".
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const auto& sent : socket->sends()) {
      const auto m = decode_dhcp_message(sent.bytes);
      const char* type = m->message_type() == DhcpMessageType::Offer ? "OFFER " : "ACK ";
      out.push_back(type + m->yiaddr.to_string());
    }
    return out;
  }

  std::shared_ptr<testing::FakeArp::State> arp = std::make_shared<testing::FakeArp::State>();
  std::shared_ptr<FakeSocket::State> socket = std::make_shared<FakeSocket::State>();
  LogLines log;
  DhcpServer server;
};

// No client's answer waits behind another's check: while one waits on the cable, a
// renewal is acknowledged and another new client's address is asked about.
TEST(DhcpServerCheck, AnswersOthersWhileACheckWaits) {
  CheckedServer s;
  ASSERT_TRUE(s.server.configure(test_pool()));
  ASSERT_TRUE(
      s.server.start_with_socket(std::make_unique<FakeSocket>(s.socket), DhcpServer::CableCheck::Ask));
  ASSERT_EQ(s.server.assign_lease(test_mac(2), std::nullopt)->ip, (Ipv4Addr{192, 168, 99, 10}));
  s.arp->hold(true);
  s.socket->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).bytes());
  s.socket->push(RequestBuilder(DhcpMessageType::Request, test_mac(2)).ciaddr({192, 168, 99, 10}).bytes());
  s.socket->push(RequestBuilder(DhcpMessageType::Discover, test_mac(3)).bytes());
  EXPECT_TRUE(eventually([&] { return s.answers() == std::vector<std::string>{"ACK 192.168.99.10"}; }))
      << fmt::format("{}", fmt::join(s.answers(), ", "));
  EXPECT_TRUE(eventually([&] { return s.arp->requests().size() == 2; }));
  EXPECT_EQ(s.arp->requests(), (std::vector<Ipv4Addr>{{192, 168, 99, 11}, {192, 168, 99, 12}}));
  s.arp->hold(false);
  EXPECT_TRUE(eventually([&] { return s.answers().size() == 3; }));
  auto answers = s.answers();
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers,
            (std::vector<std::string>{"ACK 192.168.99.10", "OFFER 192.168.99.11", "OFFER 192.168.99.12"}));
  EXPECT_TRUE(s.log.taken().empty());
  // Stop joins the check's thread with the server's.
  s.server.stop();
  EXPECT_FALSE(s.server.is_running());
}

// Without the right to open ARP the check is skipped, said once, and offers go out at once.
TEST(DhcpServerCheck, WithoutArpOffersGoOutUnchecked) {
  LogLines log;
  DhcpServer server({.log = log.sink(), .open_arp = [](const std::string&) {
                       return std::expected<std::unique_ptr<platform::ArpChannel>, SocketError>(
                           std::unexpected(SocketError::from_errno(EPERM)));
                     }});
  ASSERT_TRUE(server.configure(test_pool()));
  auto state = std::make_shared<FakeSocket::State>();
  ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(state), DhcpServer::CableCheck::Ask));
  state->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).bytes());
  state->push(RequestBuilder(DhcpMessageType::Discover, test_mac(2)).bytes());
  ASSERT_TRUE(eventually([&] { return state->sends().size() == 2; }));
  EXPECT_EQ(decode_dhcp_message(state->sends()[1].bytes)->yiaddr, (Ipv4Addr{192, 168, 99, 11}));
  EXPECT_EQ(log.taken(), std::vector<std::string>{"[dhcp] offers go out unchecked: cannot send ARP on veth0: "
                                                  "Operation not permitted (os error 1)"});
}

// DISCOVER then RELEASE from ever new hardware addresses: at most 50 ARP requests leave
// in any second, the rest of the DISCOVERs go unanswered, and a known client's renewal
// in the middle of the flood is answered while the budget is spent.
TEST(DhcpServerCheck, AFloodOfNewClientsKeepsToTheArpBudget) {
  CheckedServer s;
  ASSERT_TRUE(s.server.configure(test_pool()));
  ASSERT_TRUE(
      s.server.start_with_socket(std::make_unique<FakeSocket>(s.socket), DhcpServer::CableCheck::Ask));
  const MacAddr known = test_mac(0xEE);
  ASSERT_EQ(s.server.assign_lease(known, std::nullopt)->ip, (Ipv4Addr{192, 168, 99, 10}));
  std::uint32_t n = 0;
  const auto flood = [&](int pairs, std::chrono::milliseconds apart) {
    for (int i = 0; i < pairs; ++i, ++n) {
      const MacAddr mac{{0x02, 0x66, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                         static_cast<std::uint8_t>(n), 0x01}};
      s.socket->push(RequestBuilder(DhcpMessageType::Discover, mac, n).bytes(), apart);
      s.socket->push(RequestBuilder(DhcpMessageType::Release, mac, n).bytes());
    }
  };
  flood(200, 0ms);
  s.socket->push(RequestBuilder(DhcpMessageType::Request, known).ciaddr({192, 168, 99, 10}).bytes());
  flood(1500, 1ms);
  // The renewal went out with the budget's first second still spent.
  ASSERT_TRUE(eventually([&] { return !s.answers().empty(); }));
  EXPECT_EQ(s.answers(), std::vector<std::string>{"ACK 192.168.99.10"});
  EXPECT_LE(s.arp->requests().size(), AddressCheck::kRequestsPerSecond);
  ASSERT_TRUE(eventually([&] { return s.socket->pending() == 0; }, 60s));
  s.server.stop();

  const auto times = s.arp->request_times();
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; j < times.size(); ++j) {
    while (times[j] - times[i] >= 1s) ++i;
    most = std::max(most, j - i + 1);
  }
  EXPECT_LE(most, AddressCheck::kRequestsPerSecond) << times.size() << " requests";
  // The budget fills again each second: the flood kept being checked, not shut out.
  EXPECT_GT(times.size(), AddressCheck::kRequestsPerSecond);
  EXPECT_LT(times.size(), 1000u);
  std::printf("ARP requests: %zu, at most %zu in a second\n", times.size(), most);
}

TEST(DhcpServerLoopbackTest, AnswersAndStopsWithinTheTimeout) {
  platform::UdpBindOptions o;
  o.local.address = Ipv4Addr{127, 0, 0, 1};
  o.receive_timeout = 30s;
  auto client = platform::UdpSocket::bind(o);
  auto server_socket = platform::UdpSocket::bind(o);
  ASSERT_TRUE(client && server_socket);
  const UdpEndpoint server_at = *server_socket->local_endpoint();
  auto sent = std::make_shared<FakeSocket::State>();

  PoolConfig pool;
  pool.interface_name = "lo";
  pool.server_ip = Ipv4Addr{127, 0, 0, 1};
  pool.subnet_mask = Ipv4Addr{255, 0, 0, 0};
  pool.range_start = Ipv4Addr{127, 0, 0, 10};
  pool.range_end = Ipv4Addr{127, 0, 0, 20};
  LogLines log;
  DhcpServer server({.log = log.sink()});
  ASSERT_TRUE(server.configure(pool));
  // The server always answers to port 68: its answers are redirected to the client's port.
  ASSERT_TRUE(server.start_with_socket(
      std::make_unique<FakeSocket>(std::move(*server_socket), sent, *client->local_endpoint())));

  Bytes buf(2048);
  ASSERT_TRUE(client->send_to(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).hostname("cam").bytes(),
                              server_at));
  auto got = client->receive(buf);
  ASSERT_TRUE(got) << got.error().text;
  auto offer = decode_dhcp_message(std::span(buf).first(got->size));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->message_type(), DhcpMessageType::Offer);
  EXPECT_EQ(offer->yiaddr, pool.range_start);

  ASSERT_TRUE(client->send_to(RequestBuilder(DhcpMessageType::Request, test_mac(1))
                                  .requested(offer->yiaddr)
                                  .server_id(pool.server_ip)
                                  .hostname("cam")
                                  .bytes(),
                              server_at));
  got = client->receive(buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(decode_dhcp_message(std::span(buf).first(got->size))->message_type(), DhcpMessageType::Ack);
  std::vector<UdpEndpoint> destinations;
  for (const auto& answer : sent->sends()) destinations.push_back(answer.to);
  EXPECT_EQ(destinations, (std::vector<UdpEndpoint>(2, {{127, 255, 255, 255}, 68})));
  EXPECT_EQ(server.leases(), (std::vector<ActiveLease>{{"cam", pool.range_start, test_mac(1)}}));

  // Oversized datagrams from the cable are dropped unlogged, however many arrive, and
  // the server goes on answering.
  for (unsigned i = 0; i < DhcpServer::kGiveUpAfter + 5; ++i) {
    ASSERT_TRUE(client->send_to(Bytes(DhcpServer::kReceiveBufferSize + 1, 0), server_at));
  }
  ASSERT_TRUE(client->send_to(RequestBuilder(DhcpMessageType::Discover, test_mac(2)).bytes(), server_at));
  got = client->receive(buf);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(decode_dhcp_message(std::span(buf).first(got->size))->message_type(), DhcpMessageType::Offer);
  EXPECT_TRUE(server.is_running());
  const auto lines = log.taken();
  EXPECT_TRUE(lines.empty()) << lines.front();

  // An idle server notices the stop within one receive time-out.
  const auto t0 = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, DhcpServer::kReceiveTimeout + 1s);
  EXPECT_TRUE(server.leases().empty());
}

}  // namespace
}  // namespace zantry
