/*
 * Tests the mDNS reverse-lookup helpers from the outside in: the query bytes and reverse name, the
 * answer parser on hand-built replies, and the lookup loop over a scripted fake socket. Response
 * assembles replies byte by byte so each malformed shape can be made on purpose. responder hands
 * them to the lookup after copying in whatever query ID it chose. The lookup cases check both the
 * returned name and how many receives were made.
 */
#include "components/scan/mdns_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/support/fake_socket.h"

namespace zantry {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeSocket;

TEST(ScanMdnsQuery, ExactBytes) {
  Bytes want{0x12, 0x34, 0,    0,    0,    1,    0,    0,    0,    0,    0,    0,    0x02, 0x32, 0x30,
             0x01, 0x31, 0x03, 0x31, 0x36, 0x38, 0x03, 0x31, 0x39, 0x32, 0x07, 0x69, 0x6E, 0x2D, 0x61,
             0x64, 0x64, 0x72, 0x04, 0x61, 0x72, 0x70, 0x61, 0x00, 0x00, 0x0C, 0x00, 0x01};
  EXPECT_EQ(build_mdns_query(0x1234, {192, 168, 1, 20}), want);
  EXPECT_EQ(mdns_reverse_name({10, 0, 0, 5}), "5.0.0.10.in-addr.arpa");
}

TEST(ScanMdnsQuery, BackToBackIdsDiffer) {
  // The counter moves by one between calls, so even the same clock reading differs.
  std::uint16_t a = next_mdns_query_id();
  std::uint16_t b = next_mdns_query_id();
  EXPECT_NE(a, b);
}

// Response builder: header, the question echoed, then answer records.
struct Response {
  Bytes m;
  // Header of 12 bytes: ID big-endian in bytes 0 and 1, flags in byte 2, and qd only in byte 5, so
  // a qd above 255 is cut to its low byte; the answer count starts at zero.
  explicit Response(std::uint16_t id, std::uint8_t flags = 0x84, std::uint16_t qd = 1) {
    m = {static_cast<std::uint8_t>(id >> 8),
         static_cast<std::uint8_t>(id),
         flags,
         0,
         0,
         static_cast<std::uint8_t>(qd),
         0,
         0,
         0,
         0,
         0,
         0};
    for (int i = 0; i < qd; ++i) {
      auto q = build_mdns_query(0, {10, 0, 0, 5});
      m.insert(m.end(), q.begin() + 12, q.end());
    }
  }
  // Bumps only the low answer-count byte, which wraps after 255; the default owner is a
  // compression pointer to offset 12, the first question's name, so callers with qd 0 must pass
  // their own owner.
  Response& answer(std::uint16_t type, const Bytes& rdata, const Bytes& owner = {0xC0, 12}) {
    m[7] = static_cast<std::uint8_t>(m[7] + 1);
    m.insert(m.end(), owner.begin(), owner.end());
    // Type, class bytes 0x80 and 1, a TTL of 120, then the rdata length big-endian; the rdata
    // follows directly.
    Bytes fixed{static_cast<std::uint8_t>(type >> 8),
                static_cast<std::uint8_t>(type),
                0x80,
                1,
                0,
                0,
                0,
                120,
                static_cast<std::uint8_t>(rdata.size() >> 8),
                static_cast<std::uint8_t>(rdata.size())};
    m.insert(m.end(), fixed.begin(), fixed.end());
    m.insert(m.end(), rdata.begin(), rdata.end());
    return *this;
  }
};

const Bytes kHostLocal{4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0};

TEST(ScanMdnsAnswer, Responses) {
  const std::uint16_t id = 0xBEEF;
  Bytes short_reply(11, 0);
  Bytes self_pointer = Response(id).m;
  {  // PTR whose data is a pointer to itself
    Response r(id);
    // Offset where this answer's rdata will start: current end plus the 2-byte owner pointer plus
    // the 10 fixed bytes, so the rdata points at itself and the parser must give up.
    std::size_t at = r.m.size() + 2 + 10;
    r.answer(12, {static_cast<std::uint8_t>(0xC0 | (at >> 8)), static_cast<std::uint8_t>(at)});
    self_pointer = r.m;
  }
  Bytes truncated = Response(id).answer(12, kHostLocal).m;
  // Dropping three bytes leaves the declared rdata length reaching past the end of the datagram.
  truncated.resize(truncated.size() - 3);
  Bytes cut_fixed = Response(id).answer(12, kHostLocal).m;
  cut_fixed.resize(Response(id).m.size() + 2 + 5);  // owner, then half the record header
  Bytes no_answers = Response(id).m;
  // The record stays in the bytes, but with the count at zero it must not be read.
  no_answers[7] = 0;

  struct Case {
    const char* what;
    Bytes datagram;
    std::optional<std::string> want;
  } cases[] = {
      {"ptr answer", Response(id).answer(12, kHostLocal).m, "host.local"},
      {"A record then PTR", Response(id).answer(1, {10, 0, 0, 5}).answer(12, kHostLocal).m, "host.local"},
      {"only an A record", Response(id).answer(1, {10, 0, 0, 5}).m, std::nullopt},
      {"ptr data through a pointer to the question", Response(id).answer(12, {3, 'p', 'c', '1', 0xC0, 12}).m,
       "pc1.5.0.0.10.in-addr.arpa"},
      {"root name counts", Response(id).answer(12, {0}).m, ""},
      {"no question section", Response(id, 0x84, 0).answer(12, kHostLocal, {0}).m, "host.local"},
      {"other id", Response(id + 1).answer(12, kHostLocal).m, std::nullopt},
      {"a question, not a response", Response(id, 0x00).answer(12, kHostLocal).m, std::nullopt},
      {"shorter than a header", short_reply, std::nullopt},
      {"ptr pointing at itself", self_pointer, std::nullopt},
      {"truncated ptr data", truncated, std::nullopt},
      {"record header cut", cut_fixed, std::nullopt},
      {"answer count zero", no_answers, std::nullopt},
  };
  // Only a response (0x84 has the response bit, 0x00 does not) with the matching ID counts; A
  // records are passed over for a PTR, and the bare root name comes back as an empty string, not
  // as nothing.
  for (const auto& c : cases) EXPECT_EQ(mdns_answer_name(c.datagram, id), c.want) << c.what;
}

TEST(ScanMdnsAnswer, CountsLargerThanTheMessageDoNotOverrun) {
  Response r(7);
  // Bytes 4 and 6 are the high count bytes, so 65281 questions and 65280 answers are claimed in a
  // message holding one question; parsing must stop at the buffer's end.
  r.m[4] = 0xFF;  // 65280+ questions claimed
  r.m[6] = 0xFF;
  EXPECT_EQ(mdns_answer_name(r.m, 7), std::nullopt);
}

// A scripted socket: datagrams handed out in order, each stamped with the query's ID;
// when none are left, a receive waits out its time-out and fails like the system's.
std::shared_ptr<FakeSocket::State> responder(std::vector<Bytes> datagrams = {}) {
  auto state = std::make_shared<FakeSocket::State>();
  for (auto& d : datagrams) state->steps.push_back({std::move(d), {}, {{10, 0, 0, 5}, 5353}});
  state->idle_wait.reset();
  // Scripted replies are built with ID 0, so the last sent query's ID is copied in before
  // delivery; skipped when either side is shorter than two bytes or nothing was sent.
  state->before_delivery = [](Bytes& d, const std::vector<FakeSocket::Sent>& sent) {
    if (d.size() < 2 || sent.empty() || sent.back().bytes.size() < 2) return;
    d[0] = sent.back().bytes[0];
    d[1] = sent.back().bytes[1];
  };
  return state;
}

TEST(ScanMdnsLookup, SkipsUnfittingDatagramsUntilAPtrAnswer) {
  // Too short, not a response, no PTR, then a usable PTR: the first three are skipped, hence four
  // receives.
  auto script = responder({Bytes(5, 0), Response(0, 0x00).answer(12, kHostLocal).m,
                           Response(0).answer(1, {10, 0, 0, 5}).m, Response(0).answer(12, kHostLocal).m});
  auto open = [&](Ipv4Addr) { return std::make_unique<FakeSocket>(script); };
  auto got = mdns_reverse_lookup({10, 0, 0, 5}, std::chrono::seconds(30), {10, 0, 0, 1}, open);
  EXPECT_EQ(got, "host.local");
  EXPECT_EQ(script->receives, 4);
  ASSERT_FALSE(script->sent.empty());
  const Bytes& query = script->sent.back().bytes;
  // The ID is read back big-endian from the sent query, and the whole query is then rebuilt with
  // it.
  const std::uint16_t id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
  EXPECT_EQ(query, build_mdns_query(id, {10, 0, 0, 5}));
  EXPECT_EQ(script->sent.back().to, (platform::UdpEndpoint{{224, 0, 0, 251}, 5353}));
}

TEST(ScanMdnsLookup, NoReplyGivesNothingAfterTheTimeout) {
  auto script = responder();
  auto open = [&](Ipv4Addr) { return std::make_unique<FakeSocket>(script); };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mdns_reverse_lookup({10, 0, 0, 5}, std::chrono::milliseconds(50), {10, 0, 0, 1}, open),
            std::nullopt);
  // Nothing answers, so the call returns only after the full 50 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ScanMdnsLookup, ReceiveErrorEndsTheQuery) {
  // A datagram larger than the 512-byte buffer is a receive error, like any other.
  Bytes big = Response(0).answer(12, kHostLocal).m;
  big.resize(kMdnsReceiveBuffer + 1, 0);
  auto script = responder({big, Response(0).answer(12, kHostLocal).m});
  auto open = [&](Ipv4Addr) { return std::make_unique<FakeSocket>(script); };
  EXPECT_EQ(mdns_reverse_lookup({10, 0, 0, 5}, std::chrono::milliseconds(100), {10, 0, 0, 1}, open),
            std::nullopt);
  // The oversized datagram ends the lookup at once, and the valid reply behind it is never
  // received.
  EXPECT_EQ(script->receives, 1);
}

TEST(ScanMdnsLookup, SocketThatCannotOpenGivesNothing) {
  // An opener that yields a null socket ends the lookup with nothing.
  auto open = [](Ipv4Addr) { return std::unique_ptr<platform::DatagramSocket>(); };
  EXPECT_EQ(mdns_reverse_lookup({10, 0, 0, 5}, std::chrono::milliseconds(100), {10, 0, 0, 1}, open),
            std::nullopt);
}

}  // namespace
}  // namespace zantry
