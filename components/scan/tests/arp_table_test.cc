/*
 * Checks the ARP reader in two ways. parse_arp_output is run on sample outputs from several
 * platforms, each case naming the rows it must keep, in address order. read_arp_table is run
 * against a fake process runner, whose queued answers decide which of its commands are reached.
 */
#include "components/scan/arp_table_internal.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "tests/support/fake_runner.h"

namespace zantry {
namespace {

using testing::FakeRunner;

// The parse results are dereferenced unchecked, so every literal passed in must be a valid
// address.
ArpEntry entry(std::optional<std::string> name, const char* ip, const char* mac) {
  return {std::move(name), *parse_ipv4(ip), *parse_mac(mac)};
}

struct ParseCase {
  const char* what;
  std::string text;
  std::vector<ArpEntry> want;
};

class ScanArpParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ScanArpParse, GivesTheUsableRows) { EXPECT_EQ(parse_arp_output(GetParam().text), GetParam().want); }

// The cases cover dropped incomplete rows, optional names, macOS one-digit octets and CRLF
// endings, Windows interface and column header lines, a duplicate address, numeric sorting and
// malformed rows. Broadcast and multicast rows are kept by the parser; only the scan's subnet
// filter drops them.
INSTANTIATE_TEST_SUITE_P(
    ScanArpLayouts, ScanArpParse,
    ::testing::Values(
        ParseCase{"linux net-tools -an",
                  "? (10.0.0.7) at 52:54:00:aa:bb:cc [ether] on br0\n"
                  "? (10.0.0.3) at <incomplete> on br0\n"
                  "? (10.0.0.2) at b8:27:eb:01:02:03 [ether] on br0\n",
                  {entry(std::nullopt, "10.0.0.2", "B8:27:EB:01:02:03"),
                   entry(std::nullopt, "10.0.0.7", "52:54:00:AA:BB:CC")}},
        ParseCase{"linux -a with names",
                  "printer.lan (192.168.1.5) at 00:03:93:12:34:56 [ether] on eth0\n",
                  {entry("printer.lan", "192.168.1.5", "00:03:93:12:34:56")}},
        ParseCase{"macos",
                  "? (192.168.1.5) at 0:3:93:12:34:56 on en0 ifscope [ethernet]\r\n"
                  "gw (192.168.1.1) at (incomplete) on en0 ifscope [ethernet]\r\n"
                  "x (192.168.1.9) at (INCOMPLETE) on en0\r\n",
                  {entry(std::nullopt, "192.168.1.5", "00:03:93:12:34:56")}},
        ParseCase{"windows columns",
                  "\r\nInterface: 192.168.1.100 --- 0x4\r\n"
                  "  Internet Address      Physical Address      Type\r\n"
                  "  192.168.1.1           00-11-22-33-44-55     dynamic\r\n"
                  "  192.168.1.255         ff-ff-ff-ff-ff-ff     static\r\n"
                  "  224.0.0.22            01-00-5e-00-00-16     static\r\n"
                  "INTERFACE: 10.0.0.1 --- 0x9\r\n"
                  "  10.0.0.9              00-00-00-00-00-00     invalid",
                  {entry(std::nullopt, "192.168.1.1", "00:11:22:33:44:55"),
                   entry(std::nullopt, "192.168.1.255", "FF:FF:FF:FF:FF:FF"),
                   entry(std::nullopt, "224.0.0.22", "01:00:5E:00:00:16")}},
        ParseCase{"later row for an address wins",
                  "? (10.0.0.2) at 00:00:00:00:00:01 [ether] on a\n"
                  "? (10.0.0.2) at 00:00:00:00:00:02 [ether] on b\n",
                  {entry(std::nullopt, "10.0.0.2", "00:00:00:00:00:02")}},
        ParseCase{"sorted as numbers, not text",
                  "10.0.0.10 00-00-00-00-00-0a\n10.0.0.9 00-00-00-00-00-09\n9.0.0.1 00-00-00-00-00-01\n",
                  {entry(std::nullopt, "9.0.0.1", "00:00:00:00:00:01"),
                   entry(std::nullopt, "10.0.0.9", "00:00:00:00:00:09"),
                   entry(std::nullopt, "10.0.0.10", "00:00:00:00:00:0A")}},
        ParseCase{"nothing usable",
                  "arp: in 3 entries no match found.\n()\n( ) at 00:11:22:33:44:55\n"
                  "? (010.0.0.1) at 00:11:22:33:44:55\n? (10.0.0.1)at 00:11:22:33:44:55\n"
                  "? (10.0.0.1) at 00:00:00:00:00:00\n? (10.0.0.1) at \n10.0.0.1\n"
                  "\xff\xfe (10.0.0.300) at zz\n",
                  {}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "linux net-tools -an" becomes
      // linux_net_tools__an. The cast keeps isalnum defined for bytes above 0x7F.
      std::string n = info.param.what;
      for (auto& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

// A normal exit with status `code`; the signalled case below instead has no status and 9 in the
// second field.
platform::ProcessResult exited(int code, std::string out, std::string err = "") {
  return {code, 0, std::move(out), std::move(err)};
}

TEST(ScanArpRead, FallsThroughToTheFirstCommandThatGivesRows) {
  const std::string row = "? (10.0.0.2) at 00:11:22:33:44:55 [ether] on br0\n";
  // Each case gives the runner's answers in order, then how many commands the reader must run and
  // how many rows it must return.
  struct Case {
    const char* what;
    std::vector<std::expected<platform::ProcessResult, std::string>> answers;
    std::size_t calls;
    std::size_t rows;
  } cases[] = {
      {"first works", {exited(0, row)}, 1, 1},
      {"first missing", {std::unexpected("No such file"), exited(0, row)}, 2, 1},
      {"first fails, stdout ignored", {exited(1, row), exited(0, row)}, 2, 1},
      {"headers only, then third",
       {exited(2, ""), exited(0, "Interface: 1.2.3.4 --- 0x1\n"), exited(0, row)},
       3,
       1},
      {"signalled child", {platform::ProcessResult{std::nullopt, 9, row, ""}, exited(0, row)}, 2, 1},
      {"nothing anywhere", {exited(0, "junk"), exited(0, "junk"), exited(0, "junk")}, 3, 0},
  };
  // Each case gets a fresh runner, so calls counts only that case's commands. The reader stops at
  // the first command that exits 0 with at least one row. A missing program, a nonzero exit even
  // with good output, a signal, or output with only headers or junk all pass on to the next
  // command.
  for (const auto& c : cases) {
    FakeRunner runner;
    runner.queue.assign(c.answers.begin(), c.answers.end());
    auto got = read_arp_table(runner);
    EXPECT_EQ(runner.calls.size(), c.calls) << c.what;
    EXPECT_EQ(got.size(), c.rows) << c.what;
  }
  // With nothing queued no command yields rows, so this records the full order in which the three
  // commands are tried.
  FakeRunner runner;
  (void)read_arp_table(runner);
  EXPECT_EQ(runner.calls, (std::vector<std::string>{"arp -an", "arp -a", "arp.exe -a"}));
}

TEST(ScanArpRead, InvalidUtf8InOutputIsReplaced) {
  FakeRunner runner;
  runner.queue.push_back(exited(0, "na\xffme (10.0.0.2) at 00:11:22:33:44:55 [ether] on br0\n"));
  auto got = read_arp_table(runner);
  ASSERT_EQ(got.size(), 1u);
  // The invalid byte 0xFF becomes U+FFFD, whose UTF-8 form is EF BF BD, and the bytes around it
  // are unchanged.
  EXPECT_EQ(got[0].hostname, "na\xEF\xBF\xBDme");
}

}  // namespace
}  // namespace zantry
