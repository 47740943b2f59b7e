#include "components/failsafe/dhcp_probe_internal.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "common/dhcp_message.h"
#include "components/failsafe/tests/printers.h"
#include "tests/support/fake_socket.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocket;

const Ipv4Addr kServer(192, 168, 99, 1);

std::vector<std::uint8_t> answer(std::optional<DhcpMessageType> type, std::optional<Ipv4Addr> server_id,
                                 std::uint32_t xid = 0x1234) {
  const std::uint8_t other_client[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  DhcpMessage m = DhcpMessage::make(xid, {}, {192, 168, 99, 50}, {}, {}, other_client);
  m.op = kBootReply;
  if (type) m.set_message_type(*type);
  if (server_id) m.set_ip_option(dhcp_option::kServerId, *server_id);
  return encode_dhcp_message(m).value();
}

// An answer with one more option of any length appended before the end option.
std::vector<std::uint8_t> with_option(std::vector<std::uint8_t> bytes, std::uint8_t code,
                                      std::vector<std::uint8_t> value) {
  bytes.pop_back();  // the end option
  bytes.push_back(code);
  bytes.push_back(static_cast<std::uint8_t>(value.size()));
  bytes.insert(bytes.end(), value.begin(), value.end());
  bytes.push_back(dhcp_option::kEnd);
  return bytes;
}

// A sloppy server's offer still shows that a server is there.
std::vector<std::uint8_t> malformed_router_offer() {
  return with_option(answer(DhcpMessageType::Offer, Ipv4Addr(192, 168, 99, 254)), dhcp_option::kRouter,
                     {192, 168});
}

TEST(IsForeignOffer, JudgesTypeAndServerIdentifierOnly) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    bool want;
  } cases[] = {
      {"offer without server id", answer(DhcpMessageType::Offer, std::nullopt), true},
      {"offer from another server", answer(DhcpMessageType::Offer, Ipv4Addr(192, 168, 99, 254)), true},
      {"offer with our own id", answer(DhcpMessageType::Offer, kServer), false},
      {"ack for another client", answer(DhcpMessageType::Ack, Ipv4Addr(10, 0, 0, 1), 0xDEAD), true},
      {"ack with our own id", answer(DhcpMessageType::Ack, kServer), false},
      {"nak", answer(DhcpMessageType::Nak, std::nullopt), false},
      {"request", answer(DhcpMessageType::Request, std::nullopt), false},
      {"discover", answer(DhcpMessageType::Discover, std::nullopt), false},
      {"no message type", answer(std::nullopt, std::nullopt), false},
      {"offer with a malformed router option", malformed_router_offer(), true},
      // Refused by the codec for a deciding option's length: still a server out there.
      {"offer with a 3-byte server id",
       with_option(answer(DhcpMessageType::Offer, std::nullopt), 54, {192, 168, 99}), true},
      {"offer with a 5-byte server id of ours",
       with_option(answer(DhcpMessageType::Offer, std::nullopt), 54, {192, 168, 99, 1, 0}), true},
      {"ack with an empty server id", with_option(answer(DhcpMessageType::Ack, std::nullopt), 54, {}), true},
      {"offer of ours with a malformed requested address",
       with_option(answer(DhcpMessageType::Offer, kServer), 50, {1, 2}), true},
      {"two-byte message type offer", with_option(answer(std::nullopt, std::nullopt), 53, {2, 0}), true},
      {"empty message type", with_option(answer(std::nullopt, std::nullopt), 53, {}), false},
      {"nak with a malformed server id", with_option(answer(DhcpMessageType::Nak, std::nullopt), 54, {1}),
       false},
      {"not dhcp", {'h', 'e', 'l', 'l', 'o'}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_foreign_offer(c.bytes, kServer), c.want) << c.what;
}

TEST(BuildDiscover, ExactMessage) {
  auto bytes = build_discover(kProbeHardwareAddress);
  // 236-byte header, cookie, options 53 and 55, end: nothing else, no padding.
  ASSERT_EQ(bytes.size(), 236u + 4 + 3 + 5 + 1);
  const std::uint8_t tail[] = {99, 130, 83, 99, 53, 1, 1, 55, 3, 1, 3, 6, 255};
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), bytes.begin() + 236));
  const std::uint8_t head[] = {1, 1, 6, 0};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  EXPECT_EQ(bytes[8], 0);  // secs
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(bytes[10], 0x80);  // flags: broadcast
  EXPECT_EQ(bytes[11], 0);
  for (std::size_t i = 12; i < 28; ++i) EXPECT_EQ(bytes[i], 0) << "address byte " << i;
  const std::uint8_t chaddr[16] = {0x02, 0x5A, 0x4E, 0x54, 0x52, 0x59};
  EXPECT_TRUE(std::equal(std::begin(chaddr), std::end(chaddr), bytes.begin() + 28));
  for (std::size_t i = 44; i < 236; ++i) EXPECT_EQ(bytes[i], 0) << "sname/file byte " << i;

  // A fresh transaction id each time (equal twice in a row: 1 in 2^32).
  auto again = build_discover(kProbeHardwareAddress);
  EXPECT_FALSE(std::equal(bytes.begin() + 4, bytes.begin() + 8, again.begin() + 4));
}

TEST(ProbeReceiveTimeout, WholeMillisecondsCappedAndNeverZeroUnlessZero) {
  EXPECT_EQ(probe_receive_timeout(0ns), 0ms);
  EXPECT_EQ(probe_receive_timeout(1ns), 1ms);
  EXPECT_EQ(probe_receive_timeout(800ms), 800ms);
  EXPECT_EQ(probe_receive_timeout(1999999ns), 1ms);
  EXPECT_EQ(probe_receive_timeout(std::chrono::hours(24 * 365 * 100)), 4294967295ms);
}

// A scripted socket on a fake clock: each step takes its time, and a receive with
// nothing left times out after 800 ms.
FakeSocket scripted_socket() {
  FakeSocket socket;
  socket.state()->fake_time = true;
  socket.state()->idle_wait = 800ms;
  return socket;
}

TEST(RunProbe, OutcomesAndDeadline) {
  const auto foreign = answer(DhcpMessageType::Offer, std::nullopt);
  const auto own = answer(DhcpMessageType::Offer, kServer);
  const auto nak = answer(DhcpMessageType::Nak, std::nullopt);
  const std::vector<std::uint8_t> junk{1, 2, 3};
  using Step = FakeSocket::Step;
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::chrono::nanoseconds timeout;
    ProbeOutcome want;
    int receives;
  } cases[] = {
      {"nothing answers", {}, 800ms, ProbeOutcome::NoForeignServer, 1},
      {"foreign offer", {{foreign, 10ms}}, 800ms, ProbeOutcome::ForeignServer, 1},
      {"own offer, then silence", {{own, 10ms}}, 800ms, ProbeOutcome::NoForeignServer, 2},
      {"others passed over until a foreign one",
       {{nak, 5ms}, {junk, 5ms}, {own, 5ms}, {foreign, 5ms}},
       800ms,
       ProbeOutcome::ForeignServer,
       4},
      // The deadline is tested before each receive only: a datagram just before it lets
      // one more receive run, which may still find a foreign offer.
      {"foreign after the deadline is not waited for",
       {{nak, 850ms}, {foreign, 1ms}},
       800ms,
       ProbeOutcome::NoForeignServer,
       1},
      {"stretched to nearly twice", {{nak, 790ms}, {foreign, 790ms}}, 800ms, ProbeOutcome::ForeignServer, 2},
      {"timed out at once", {{ETIMEDOUT, 1ms}}, 800ms, ProbeOutcome::NoForeignServer, 1},
      {"receive failure", {{ENETDOWN, 1ms}}, 800ms, ProbeOutcome::Skipped, 1},
      {"interrupted", {{EINTR, 1ms}}, 800ms, ProbeOutcome::Skipped, 1},
      {"oversized datagram is passed over",
       {{EMSGSIZE, 1ms}, {foreign, 1ms}},
       800ms,
       ProbeOutcome::ForeignServer,
       2},
      {"zero time-out never receives", {{foreign, 0ms}}, 0ns, ProbeOutcome::NoForeignServer, 0},
  };
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    FakeSocket::State& s = *socket.state();
    s.steps.assign(c.steps.begin(), c.steps.end());
    auto outcome = run_probe(socket, kServer, c.timeout, [&] { return s.now(); });
    EXPECT_EQ(outcome, c.want) << c.what;
    EXPECT_EQ(s.receives, c.receives) << c.what;
    ASSERT_EQ(s.sent.size(), 1u) << c.what;
    EXPECT_EQ(s.sent[0].bytes.size(), 249u) << c.what;
    EXPECT_EQ(s.sent[0].to, (platform::UdpEndpoint{Ipv4Addr(255, 255, 255, 255), 67})) << c.what;
  }
}

TEST(RunProbe, TellsWhoAnswered) {
  const platform::UdpEndpoint sender{Ipv4Addr(10, 0, 0, 9), 67};
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    Ipv4Addr want;
  } cases[] = {
      {"its server identifier", answer(DhcpMessageType::Offer, Ipv4Addr(192, 168, 99, 254)),
       Ipv4Addr(192, 168, 99, 254)},
      {"no server identifier: the sender", answer(DhcpMessageType::Ack, std::nullopt), sender.address},
      {"a 3-byte server identifier: the sender",
       with_option(answer(DhcpMessageType::Offer, std::nullopt), 54, {192, 168, 99}), sender.address},
  };
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    FakeSocket::State& s = *socket.state();
    s.steps.push_back({c.bytes, 1ms, sender});
    std::optional<Ipv4Addr> heard;
    EXPECT_EQ(run_probe(
                  socket, kServer, 800ms, [&] { return s.now(); }, &heard),
              ProbeOutcome::ForeignServer)
        << c.what;
    EXPECT_EQ(heard, c.want) << c.what;
  }
}

TEST(RunProbe, SendFailureSkipsWithoutReceiving) {
  FakeSocket socket = scripted_socket();
  socket.state()->send_error = ENETUNREACH;
  EXPECT_EQ(run_probe(socket, kServer, 800ms, [&] { return socket.state()->now(); }), ProbeOutcome::Skipped);
  EXPECT_EQ(socket.state()->receives, 0);
}

}  // namespace
}  // namespace zantry
