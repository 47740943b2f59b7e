/*
 * Exercises read_dns_name, which returns a name read at an offset together with the offset just
 * past it. The tests cover fixed cases, the longest label length, the limit on chained pointers,
 * and random input whose names must end inside the message.
 */
#include "components/scan/dns_name.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zantry {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A chain of `n` pointers, each to the one before, ending at the name "a" at offset 0.
// The returned offset is where reading must start.
std::pair<Bytes, std::size_t> pointer_chain(int n) {
  // For n = 2 the bytes are 1 'a' 0, then C0 00 at offset 3, then C0 03 at offset 5, and reading
  // starts at 5.
  Bytes m{1, 'a', 0};
  std::size_t prev = 0;
  for (int i = 0; i < n; ++i) {
    std::size_t here = m.size();
    // A pointer is 0xC0 ORed with the target offset's high bits, followed by the offset's low
    // byte.
    m.push_back(static_cast<std::uint8_t>(0xC0 | (prev >> 8)));
    m.push_back(static_cast<std::uint8_t>(prev & 0xFF));
    prev = here;
  }
  return {m, prev};
}

TEST(ScanDnsName, Cases) {
  struct Case {
    const char* what;
    Bytes msg;
    std::size_t offset;
    std::optional<std::string> name;
    std::size_t next = 0;
  } cases[] = {
      {"labels", {3, 'f', 'o', 'o', 5, 'l', 'o', 'c', 'a', 'l', 0}, 0, "foo.local", 11},
      {"root", {0}, 0, "", 1},
      {"pointer back", {3, 'f', 'o', 'o', 0, 3, 'b', 'a', 'r', 0xC0, 0}, 5, "bar.foo", 11},
      {"starts with a pointer", {3, 'f', 'o', 'o', 0, 0xC0, 0}, 5, "foo", 7},
      {"pointer to itself", {0xC0, 0}, 0, std::nullopt},
      {"pointer forwards", {0xC0, 2, 0}, 0, std::nullopt},
      {"pointer cut short", {0, 0xC0}, 1, std::nullopt},
      {"label overruns", {5, 'a', 'b'}, 0, std::nullopt},
      {"no terminator", {1, 'a'}, 0, std::nullopt},
      {"offset past end", {0}, 1, std::nullopt},
      {"empty message", {}, 0, std::nullopt},
      {"longest label length", Bytes(1, 0xBF), 0, std::nullopt},
      {"invalid utf-8 replaced", {2, 0xFF, 'x', 0}, 0, "\xEF\xBF\xBDx", 4},
  };
  // For example, "pointer back" reads bar at offset 5, jumps to foo at 0 and ends at 11, just past
  // the two pointer bytes.
  for (const auto& c : cases) {
    auto got = read_dns_name(c.msg, c.offset);
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->name, *c.name) << c.what;
      EXPECT_EQ(got->next, c.next) << c.what;
    }
  }
}

TEST(ScanDnsName, LabelOf0xBFBytesIsAccepted) {
  Bytes m{0xBF};
  m.insert(m.end(), 0xBF, 'x');
  m.push_back(0);
  auto got = read_dns_name(m, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name.size(), 0xBFu);
}

TEST(ScanDnsName, TwentyPointersSucceedTwentyOneFail) {
  auto [ok, ok_at] = pointer_chain(20);
  auto got = read_dns_name(ok, ok_at);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "a");
  // After a pointer is followed, next lies just past the first pointer, not past the name it leads
  // to.
  EXPECT_EQ(got->next, ok_at + 2);
  auto [bad, bad_at] = pointer_chain(21);
  EXPECT_FALSE(read_dns_name(bad, bad_at));
}

// Random messages at random offsets: never a fault, and a name always ends inside.
TEST(ScanDnsName, RandomInputNeverEscapesTheMessage) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    Bytes m(rng() % 64);
    // One byte in four is 0xC0 or 0xC1, which starts a pointer, and the rest are values below 8,
    // so short labels and pointers turn up often. The fixed seed makes every run the same.
    for (auto& b : m) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xC0 | (rng() % 2) : rng() % 8);
    auto got = read_dns_name(m, m.empty() ? 0 : rng() % m.size());
    if (got) {
      EXPECT_LE(got->next, m.size());
    }
  }
}

}  // namespace
}  // namespace zantry
