/*
 * Tests the loopback listener helpers: which socket addresses count as loopback and how they are
 * written as text, binding on a system-chosen port and the exact error when a port is taken, and
 * the order in which choose_listener tries ports. A ScriptedBinder is handed to choose_listener as
 * its binder. It records every port asked for and fails on the ports listed, so the tests can
 * check three things: preferred ports are tried in order and then port 0, which error survives
 * when nothing binds, and that a bound socket off loopback ends the choice at once.
 */
#include "components/webui/listener_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zantry {
namespace {

using ::testing::ElementsAre;

// Any text containing a colon is taken as IPv6. inet_pton writes the address straight into
// a.bytes, and the EXPECT fails the test on text it cannot parse.
platform::SocketName address_of(const std::string& text, std::uint16_t port) {
  platform::SocketName a;
  a.port = port;
  a.ipv6 = text.find(':') != std::string::npos;
  EXPECT_EQ(inet_pton(a.ipv6 ? AF_INET6 : AF_INET, text.c_str(), a.bytes.data()), 1) << text;
  return a;
}

TEST(SocketAddressText, LoopbackAndText) {
  struct Case {
    std::string ip;
    bool loopback;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"127.0.0.1", true, "127.0.0.1:17890"},
           {"127.255.0.3", true, "127.255.0.3:17890"},
           {"0.0.0.0", false, "0.0.0.0:17890"},
           {"10.1.2.3", false, "10.1.2.3:17890"},
           {"128.0.0.1", false, "128.0.0.1:17890"},
           {"::1", true, "[::1]:17890"},
           {"::", false, "[::]:17890"},
           {"::ffff:127.0.0.1", false, "[::ffff:127.0.0.1]:17890"},
           {"fe80::1", false, "[fe80::1]:17890"},
       }) {
    const platform::SocketName a = address_of(c.ip, 17890);
    EXPECT_EQ(is_loopback(a), c.loopback) << c.ip;
    EXPECT_EQ(socket_address_text(a), c.text);
  }
}

TEST(BindLoopbackListener, SystemPortOnLoopbackAndTheExactErrorWhenTaken) {
  auto first = bind_loopback_listener(0);
  ASSERT_TRUE(first) << first.error();
  auto address = local_address(first->get());
  ASSERT_TRUE(address);
  EXPECT_EQ(socket_address_text(*address).substr(0, 10), "127.0.0.1:");
  EXPECT_NE(address->port, 0);
  EXPECT_EQ(ensure_loopback(first->get()), std::nullopt);

  auto second = bind_loopback_listener(address->port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use (os error 98)");
}

// A scripted binder: the ports it was asked for, failing with "no {port}" for every
// port in `failing`, else giving `make()`.
struct ScriptedBinder {
  std::vector<std::uint16_t> failing = {};
  // By default every port that is not failing binds a fresh listener on a system port.
  std::function<ListenerResult()> make = [] { return bind_loopback_listener(0); };
  std::vector<std::uint16_t> asked = {};

  PortBinder binder() {
    // Captures this, so the ScriptedBinder must outlive the binder it returns.
    return [this](std::uint16_t port) -> ListenerResult {
      asked.push_back(port);
      if (std::find(failing.begin(), failing.end(), port) != failing.end()) {
        return std::unexpected(fmt::format("no {}", port));
      }
      return make();
    };
  }
};

// The inclusive preferred range; the tests below rely on it running from 17890 to 17899.
std::vector<std::uint16_t> preferred_ports() {
  std::vector<std::uint16_t> ports;
  for (std::uint16_t p = kFirstPreferredPort; p <= kLastPreferredPort; ++p) ports.push_back(p);
  return ports;
}

// Only 17890 fails, so 17891 binds and the choice stops there without asking any further port.
TEST(ChooseListener, FirstPortThatBinds) {
  ScriptedBinder script{.failing = {17890}};
  auto chosen = choose_listener(script.binder());
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_THAT(script.asked, ElementsAre(17890, 17891));
}

TEST(ChooseListener, SystemPortAfterAllPreferredPorts) {
  ScriptedBinder script{.failing = preferred_ports()};
  auto chosen = choose_listener(script.binder());
  ASSERT_TRUE(chosen) << chosen.error();
  auto expected = preferred_ports();
  expected.push_back(0);
  EXPECT_EQ(script.asked, expected);
}

// Port 0 fails too, yet the error kept is that of the last preferred port, "no 17899", which
// write_bind_failure then wraps.
TEST(ChooseListener, NothingBindsGivesTheLastPreferredPortsError) {
  auto ports = preferred_ports();
  ports.push_back(0);
  ScriptedBinder script{.failing = ports};
  auto chosen = choose_listener(script.binder());
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "no 17899");
  EXPECT_EQ(script.asked, ports);
  EXPECT_EQ(write_bind_failure(chosen.error()),
            "failed to bind Zantry WebUI on 127.0.0.1 (tried preferred ports and ephemeral): no 17899");
}

TEST(ChooseListener, NonLoopbackListenerEndsTheChoiceAtOnce) {
  // Bound but never listening: nothing can reach it.
  std::uint16_t port = 0;
  ScriptedBinder script{.failing = {17890}, .make = [&]() -> ListenerResult {
                          platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                          sockaddr_in any{};
                          any.sin_family = AF_INET;
                          if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
                            return std::unexpected("bind failed");
                          }
                          port = local_address(fd.get())->port;
                          return fd;
                        }};
  auto chosen = choose_listener(script.binder());
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), fmt::format("refusing non-loopback bind: 0.0.0.0:{}", port));
  EXPECT_THAT(script.asked, ElementsAre(17890, 17891));
}

TEST(ChooseListener, UnreadableAddressIsTheGuardsError) {
  // An empty UniqueFd makes reading its local address fail with EBADF, and that error ends the
  // choice at the first port.
  ScriptedBinder script{.make = []() -> ListenerResult { return platform::UniqueFd(); }};
  auto chosen = choose_listener(script.binder());
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "Bad file descriptor (os error 9)");
  EXPECT_THAT(script.asked, ElementsAre(17890));
}

}  // namespace
}  // namespace zantry
