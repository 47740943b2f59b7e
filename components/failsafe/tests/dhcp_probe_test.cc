/*
 * Exercises the DHCP probe's pieces on their own: is_foreign_offer's judgement of a single
 * datagram, the exact DISCOVER that build_discover writes, how probe_receive_timeout turns a span
 * into a socket time-out, and run_probe driving a scripted socket on a fake clock. run_probe sends
 * a broadcast DISCOVER and listens until its deadline or the first foreign answer. On long listens
 * it asks again at two and four seconds, and at each wake-up it rereads the probed interface's
 * carrier, so a lost cable turns silence into Skipped. The helpers here build server replies and
 * splice extra options into them byte by byte.
 */
#include "components/failsafe/dhcp_probe_internal.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include <gtest/gtest.h>

#include "common/dhcp_message.h"
#include "components/failsafe/tests/printers.h"
#include "tests/support/fake_socket.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocket;

const Ipv4Addr kServer(192, 168, 99, 1);
// The serving probe's time-out (failsafe_check.h); the probe itself knows no caller.
constexpr std::chrono::milliseconds kServingProbeTimeoutForTests{5000};

// The transaction id handed to is_foreign_offer as the probe's own; answer_to_probe stamps it into
// replies by default.
constexpr std::uint32_t kProbeXid = 0x5A5A0001;
const std::uint8_t kOtherClient[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

std::vector<std::uint8_t> answer(std::optional<DhcpMessageType> type, std::optional<Ipv4Addr> server_id,
                                 std::uint32_t xid = 0x1234,
                                 std::span<const std::uint8_t> client = std::span(kOtherClient)) {
  DhcpMessage m = DhcpMessage::make(xid, {}, {192, 168, 99, 50}, {}, {}, client);
  m.op = kBootReply;
  if (type) m.set_message_type(*type);
  if (server_id) m.set_ip_option(dhcp_option::kServerId, *server_id);
  return encode_dhcp_message(m).value();
}

// An answer with one more option of any length appended before the end option.
std::vector<std::uint8_t> with_option(std::vector<std::uint8_t> bytes, std::uint8_t code,
                                      std::vector<std::uint8_t> value) {
  // Relies on the encoded message's last byte being the end option. The length is a single octet,
  // so value must stay under 256 bytes.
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

// An answer to the probe's own DISCOVER.
std::vector<std::uint8_t> answer_to_probe(DhcpMessageType type, std::optional<Ipv4Addr> server_id,
                                          std::uint32_t xid = kProbeXid) {
  // Addressed to the probe's hardware address and, by default, carrying kProbeXid, as a reply to
  // the probe's own DISCOVER would be.
  return answer(type, server_id, xid, kProbeHardwareAddress.bytes);
}

TEST(IsForeignOffer, JudgesTypeServerIdentifierAndTheProbesTransaction) {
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
      // Our server never answers the probe's hardware address: another device at our
      // address, or one that names it, sent these.
      {"offer to the probe with our own id", answer_to_probe(DhcpMessageType::Offer, kServer), true},
      {"ack to the probe with our own id", answer_to_probe(DhcpMessageType::Ack, kServer), true},
      {"offer with our own id to the probe's address, another xid",
       answer_to_probe(DhcpMessageType::Offer, kServer, kProbeXid + 1), false},
      {"offer with our own id and the probe's xid to another client",
       answer(DhcpMessageType::Offer, kServer, kProbeXid), false},
      {"nak to the probe", answer_to_probe(DhcpMessageType::Nak, kServer), false},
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
  // Offers and ACKs count as foreign unless their server identifier is ours. One that carries our
  // identifier still counts when both its client address and its xid are the probe's. NAKs,
  // requests, discovers and untyped messages never count, and neither does an empty type option.
  // In an offer or ACK, a server identifier of the wrong length or any other broken option still
  // leaves it foreign, and a two-byte type option beginning with an offer's type counts too.
  for (const auto& c : cases) EXPECT_EQ(is_foreign_offer(c.bytes, kServer, kProbeXid), c.want) << c.what;
}

TEST(BuildDiscover, ExactMessage) {
  auto bytes = build_discover(kProbeHardwareAddress, 0x01020304);
  // 236-byte header, cookie, options 53 and 55, end: nothing else, no padding.
  ASSERT_EQ(bytes.size(), 236u + 4 + 3 + 5 + 1);
  const std::uint8_t tail[] = {99, 130, 83, 99, 53, 1, 1, 55, 3, 1, 3, 6, 255};
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), bytes.begin() + 236));
  // BOOTP's op, hardware type, hardware length and hops, then the xid passed in, most significant
  // byte first.
  const std::uint8_t head[] = {1, 1, 6, 0, 1, 2, 3, 4};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  EXPECT_EQ(bytes[8], 0);  // secs
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(bytes[10], 0x80);  // flags: broadcast
  EXPECT_EQ(bytes[11], 0);
  // Bytes 12 to 27 hold the client, your, server and gateway addresses, all 0.0.0.0.
  for (std::size_t i = 12; i < 28; ++i) EXPECT_EQ(bytes[i], 0) << "address byte " << i;
  const std::uint8_t chaddr[16] = {0x02, 0x5A, 0x4E, 0x54, 0x52, 0x59};
  // The probe's hardware address fills the first six of chaddr's 16 bytes, and the other ten stay
  // zero.
  EXPECT_TRUE(std::equal(std::begin(chaddr), std::end(chaddr), bytes.begin() + 28));
  for (std::size_t i = 44; i < 236; ++i) EXPECT_EQ(bytes[i], 0) << "sname/file byte " << i;

  // A third argument of 0x0102 lands in secs as the bytes 1 and 2.
  auto asked_again = build_discover(kProbeHardwareAddress, 0x01020304, 0x0102);
  EXPECT_EQ(asked_again[8], 1);  // secs, network order
  EXPECT_EQ(asked_again[9], 2);
}

TEST(ProbeReceiveTimeout, WholeMillisecondsCappedAndNeverZeroUnlessZero) {
  // A nonzero span under one millisecond rounds up to 1 ms, and longer spans keep whole
  // milliseconds by truncation, so 1.999999 ms gives 1 ms. A hundred years is capped at 4294967295
  // ms, the largest 32-bit count.
  EXPECT_EQ(probe_receive_timeout(0ns), 0ms);
  EXPECT_EQ(probe_receive_timeout(1ns), 1ms);
  EXPECT_EQ(probe_receive_timeout(800ms), 800ms);
  EXPECT_EQ(probe_receive_timeout(1999999ns), 1ms);
  EXPECT_EQ(probe_receive_timeout(std::chrono::hours(24 * 365 * 100)), 4294967295ms);
}

// A scripted socket on a fake clock: each step takes its time, and a receive with
// nothing left times out after the receive time-out last set.
FakeSocket scripted_socket() {
  FakeSocket socket;
  socket.state()->fake_time = true;
  socket.state()->idle_wait.reset();
  return socket;
}

// The interface the scripted probes run on; their carrier is read by its name only.
const std::string kProbed = "cable0";

using Carrier = std::expected<platform::LinkCarrier, std::string>;
// Gives `read()` as the probed interface's carrier.
template <typename Read>
platform::CarrierLookup carrier_of_probed(Read read) {
  return [read](const std::string& name) -> std::expected<platform::LinkCarrierState, std::string> {
    // Fails the test if run_probe asks about any interface but the one it probes. A read error
    // passes through as the lookup's error.
    EXPECT_EQ(name, kProbed);
    const Carrier carrier = read();
    if (!carrier) return std::unexpected(carrier.error());
    return platform::LinkCarrierState{*carrier, 0};
  };
}
const platform::CarrierLookup kCarrierUp =
    carrier_of_probed([] { return Carrier(platform::LinkCarrier::kUp); });

ProbeResult run_scripted(FakeSocket& socket, std::chrono::nanoseconds timeout,
                         const platform::CarrierLookup& carrier = kCarrierUp) {
  // The probe's clock is the fake socket's clock, so its deadlines follow the scripted step times
  // rather than real time.
  return run_probe(
      socket, kProbed, kServer, timeout, [&] { return socket.state()->now(); }, carrier);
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
    ProbeResult want;
  } cases[] = {
      {"nothing answers", {}, 800ms, {ProbeOutcome::NoForeignServer, {}}},
      {"foreign offer", {{foreign, 10ms}}, 800ms, {ProbeOutcome::ForeignServer, {}}},
      {"own offer, then silence", {{own, 10ms}}, 800ms, {ProbeOutcome::NoForeignServer, {}}},
      {"others passed over until a foreign one",
       {{nak, 5ms}, {junk, 5ms}, {own, 5ms}, {foreign, 5ms}},
       800ms,
       {ProbeOutcome::ForeignServer, {}}},
      {"foreign after the deadline is not waited for",
       {{nak, 850ms}, {foreign, 1ms}},
       800ms,
       {ProbeOutcome::NoForeignServer, {}}},
      {"foreign just before the deadline",
       {{nak, 790ms}, {foreign, 9ms}},
       800ms,
       {ProbeOutcome::ForeignServer, {}}},
      {"timed out at once, listens on",
       {{ETIMEDOUT, 1ms}, {foreign, 1ms}},
       800ms,
       {ProbeOutcome::ForeignServer, {}}},
      {"receive failure",
       {{ENETDOWN, 1ms}},
       800ms,
       {ProbeOutcome::Skipped, {.no_carrier = false, .cause = "receive: Network is down (os error 100)"}}},
      {"interrupted",
       {{EINTR, 1ms}},
       800ms,
       {ProbeOutcome::Skipped,
        {.no_carrier = false, .cause = "receive: Interrupted system call (os error 4)"}}},
      {"oversized datagram is passed over",
       {{EMSGSIZE, 1ms}, {foreign, 1ms}},
       800ms,
       {ProbeOutcome::ForeignServer, {}}},
      {"zero time-out never receives", {{foreign, 0ms}}, 0ns, {ProbeOutcome::NoForeignServer, {}}},
  };
  // Silence ends in NoForeignServer, and only a foreign answer that arrives before the deadline
  // ends the listen early. A NAK at 790 ms plus a foreign offer at 9 ms lands at 799 ms, inside
  // 800 ms, while an 850 ms step already overruns it. ETIMEDOUT and EMSGSIZE are passed over, and
  // other receive errors skip with the OS message.
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    FakeSocket::State& s = *socket.state();
    s.steps.assign(c.steps.begin(), c.steps.end());
    const ProbeResult got = run_scripted(socket, c.timeout);
    EXPECT_EQ(got.outcome, c.want.outcome) << c.what;
    EXPECT_EQ(got.skip, c.want.skip) << c.what;
    // A server is reported exactly when the outcome is ForeignServer.
    EXPECT_EQ(got.server.has_value(), got.outcome == ProbeOutcome::ForeignServer) << c.what;
    // Each of these listens is shorter than two seconds, so exactly one 249-byte DISCOVER goes
    // out, broadcast to port 67, even with a zero time-out.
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
    const ProbeResult got = run_scripted(socket, 800ms);
    EXPECT_EQ(got.outcome, ProbeOutcome::ForeignServer) << c.what;
    EXPECT_EQ(got.server, c.want) << c.what;
  }
}

// A device that uses our own server address answers the probe naming it: the probe's
// transaction id tells it from our server's answers to other clients.
TEST(RunProbe, AnAnswerToItsOwnTransactionNamingOurAddressCounts) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    bool copy_xid;
    ProbeOutcome want;
  } cases[] = {
      {"answers the probe", answer_to_probe(DhcpMessageType::Offer, kServer), true,
       ProbeOutcome::ForeignServer},
      {"an earlier probe's answer", answer_to_probe(DhcpMessageType::Offer, kServer), false,
       ProbeOutcome::NoForeignServer},
      {"our server to another client", answer(DhcpMessageType::Offer, kServer), true,
       ProbeOutcome::NoForeignServer},
  };
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    FakeSocket::State& s = *socket.state();
    s.steps.push_back({c.bytes, 10ms, {Ipv4Addr(192, 168, 99, 2), 67}});
    if (c.copy_xid) {
      s.before_delivery = [](FakeSocket::Bytes& datagram, const std::vector<FakeSocket::Sent>& sent) {
        // Copies the four xid bytes at offset 4 of the probe's first DISCOVER into the reply,
        // making it an answer to this very transaction. Without the copy, the reply keeps
        // kProbeXid, which a fresh probe almost surely did not pick.
        std::copy_n(sent.front().bytes.begin() + 4, 4, datagram.begin() + 4);
      };
    }
    const ProbeResult got = run_scripted(socket, 800ms);
    EXPECT_EQ(got.outcome, c.want) << c.what;
    if (c.want == ProbeOutcome::ForeignServer) {
      // An answer naming our address is reported with that address as its server.
      EXPECT_EQ(got.server, kServer) << c.what;
    }
  }
}

TEST(RunProbe, SendFailureSkipsWithoutReceiving) {
  FakeSocket socket = scripted_socket();
  socket.state()->send_error = ENETUNREACH;
  EXPECT_EQ(run_scripted(socket, 800ms),
            (ProbeResult{ProbeOutcome::Skipped,
                         {.no_carrier = false, .cause = "send: Network is unreachable (os error 101)"}}));
  // A failed send ends the probe before any receive is tried.
  EXPECT_EQ(socket.state()->receives, 0);
}

std::uint32_t xid_of(const std::vector<std::uint8_t>& bytes) {
  return decode_dhcp_message(bytes).value().xid;
}

// The serving probe asks again as an unanswered client does; shorter ones ask once.
TEST(RunProbe, AsksAgainAtTwoAndFourSecondsWithTheSameTransaction) {
  struct Case {
    std::chrono::nanoseconds timeout;
    std::vector<std::chrono::milliseconds> sent_at;
  } cases[] = {
      {800ms, {0ms}},
      {1999ms, {0ms}},
      {kServingProbeTimeoutForTests, {0ms, 2000ms, 4000ms}},
  };
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    FakeSocket::State& s = *socket.state();
    const auto start = s.now();
    std::vector<std::chrono::milliseconds> sent_at;
    // The clock at each send: a send takes no time, so a send follows the last wake.
    std::size_t seen = 0;
    // Serves as run_probe's clock. Each call first records the current fake time for every send
    // made since the last call; since a send takes no fake time, that is the time of the send.
    auto now = [&] {
      std::lock_guard l(s.mu);
      while (seen < s.sent.size()) {
        sent_at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s.clock - start));
        ++seen;
      }
      return s.clock;
    };
    EXPECT_EQ(run_probe(socket, kProbed, kServer, c.timeout, now, kCarrierUp).outcome,
              ProbeOutcome::NoForeignServer);
    EXPECT_EQ(sent_at, c.sent_at) << c.timeout.count();
    const auto sends = s.sends();
    ASSERT_EQ(sends.size(), c.sent_at.size());
    for (std::size_t i = 0; i < sends.size(); ++i) {
      auto m = decode_dhcp_message(sends[i].bytes).value();
      EXPECT_EQ(m.xid, xid_of(sends[0].bytes)) << i;
      // The same xid throughout, with secs at 0, 2 and 4, the seconds since the first ask.
      EXPECT_EQ(m.secs, 2 * i) << i;
      EXPECT_EQ(m.message_type(), DhcpMessageType::Discover) << i;
    }
    // With nothing foreign answering, the probe listens out its whole time-out, no more and no
    // less.
    EXPECT_EQ(s.now() - start, c.timeout);
  }
  // A fresh transaction for every probe (equal twice in a row: 1 in 2^32).
  FakeSocket first = scripted_socket(), second = scripted_socket();
  (void)run_scripted(first, 1ms);
  (void)run_scripted(second, 1ms);
  EXPECT_NE(xid_of(first.state()->sends()[0].bytes), xid_of(second.state()->sends()[0].bytes));
}

TEST(RunProbe, AForeignAnswerToTheSecondAskEndsIt) {
  FakeSocket socket = scripted_socket();
  FakeSocket::State& s = *socket.state();
  // Silence for 2.5 s (ten quarter-second wake-ups), then an answer.
  for (int i = 0; i < 10; ++i) s.push(EAGAIN, 250ms);
  s.push(answer(DhcpMessageType::Offer, std::nullopt), 10ms);
  const auto start = s.now();
  EXPECT_EQ(run_scripted(socket, kServingProbeTimeoutForTests).outcome, ProbeOutcome::ForeignServer);
  // The second ask goes out at 2000 ms and the foreign offer lands at 2500 + 10 = 2510 ms, before
  // the third ask at 4000 ms, so only two DISCOVERs were sent.
  EXPECT_EQ(s.sends().size(), 2u);
  EXPECT_EQ(s.now() - start, 2510ms);
}

// Hearing nothing proves nothing unless the cable could be heard for the whole listen.
TEST(RunProbe, SkippedWhenTheCarrierIsMissingOrGoes) {
  using platform::LinkCarrier;
  const ProbeSkip no_carrier{.no_carrier = true, .cause = {}};
  // Gives ups reads of kUp followed by one kDown, which then sticks as the last entry.
  auto up_then_down = [](std::size_t ups) {
    std::vector<Carrier> reads(ups, LinkCarrier::kUp);
    reads.push_back(LinkCarrier::kDown);
    return reads;
  };
  struct Case {
    std::string what;
    std::vector<Carrier> carrier;  // at each read; the last one stays
    ProbeResult want;
    std::size_t sends;
  } cases[] = {
      {"up throughout", {LinkCarrier::kUp}, {ProbeOutcome::NoForeignServer, {}}, 3},
      {"down at the start", {LinkCarrier::kDown}, {ProbeOutcome::Skipped, no_carrier}, 0},
      {"gone at the start",
       {LinkCarrier::kMissing},
       {ProbeOutcome::Skipped, {.no_carrier = false, .cause = "no such interface"}},
       0},
      {"unreadable",
       {Carrier(std::unexpected(std::string("netlink: boom")))},
       {ProbeOutcome::Skipped, {.no_carrier = false, .cause = "carrier: netlink: boom"}},
       0},
      {"lost while listening",
       {LinkCarrier::kUp, LinkCarrier::kUp, LinkCarrier::kUp, LinkCarrier::kDown},
       {ProbeOutcome::Skipped, no_carrier},
       1},
      {"interface went away while listening",
       {LinkCarrier::kUp, LinkCarrier::kUp, LinkCarrier::kMissing},
       {ProbeOutcome::Skipped, {.no_carrier = false, .cause = "no such interface"}},
       1},
      // 5 s: a read at the start, 19 at the quarter-second wake-ups, the 21st at the end.
      {"lost at the very end", up_then_down(20), {ProbeOutcome::Skipped, no_carrier}, 3},
  };
  for (const auto& c : cases) {
    FakeSocket socket = scripted_socket();
    std::size_t reads = 0;
    const auto carrier =
        carrier_of_probed([&] { return c.carrier[std::min(reads++, c.carrier.size() - 1)]; });
    // A carrier that is down or missing at the start skips before any send. One lost while
    // listening skips with no_carrier even though all was silent, and a read error becomes the
    // cause with "carrier: " in front. The send count shows where the loss cut in: one send when
    // it came before the 2 s ask, three when it came at the very end.
    EXPECT_EQ(run_scripted(socket, kServingProbeTimeoutForTests, carrier), c.want) << c.what;
    EXPECT_EQ(socket.state()->sends().size(), c.sends) << c.what;
  }
}

// The carrier is read at least every wake-up period while nothing arrives.
TEST(RunProbe, WakesToReadTheCarrierWhileNothingArrives) {
  FakeSocket socket = scripted_socket();
  std::vector<std::chrono::steady_clock::time_point> reads;
  const auto carrier = carrier_of_probed([&] {
    reads.push_back(socket.state()->now());
    return Carrier(platform::LinkCarrier::kUp);
  });
  EXPECT_EQ(run_scripted(socket, kServingProbeTimeoutForTests, carrier).outcome,
            ProbeOutcome::NoForeignServer);
  ASSERT_GE(reads.size(), 2u);
  // No gap between two carrier reads exceeds kProbeWakeUp, and the last receive time-out set is no
  // longer than it, so the probe wakes even while nothing arrives.
  for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_LE(reads[i] - reads[i - 1], kProbeWakeUp) << i;
  EXPECT_LE(socket.state()->timeout, kProbeWakeUp);
}

}  // namespace
}  // namespace zantry
