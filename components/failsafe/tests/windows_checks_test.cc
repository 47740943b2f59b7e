/*
 * Tests for the Windows form of the checks. FakeRunner answers programs by name with captured
 * fixture text, and the tests check both the verdict and the exact command lines recorded in
 * `calls`. Programs left out of `answers` fail to start, which covers the case where the tool is
 * missing.
 */
#include "components/failsafe/windows_checks.h"

#include <gtest/gtest.h>

#include "components/failsafe/tests/fixture.h"
#include "components/failsafe/tests/printers.h"
#include "tests/support/fake_runner.h"

namespace zantry::windows_form {
namespace {

using testing::FakeRunner;
using testing::read_fixture;

const Ipv4Addr kCable(192, 168, 99, 1);

// Builds a result from text alone. Exit code 1 is set even for good output, so any verdict must
// come from the text.
platform::ProcessResult output(std::string out, std::string err = "") {
  platform::ProcessResult r;
  r.exit_code = 1;  // the exit status is never looked at
  r.stdout_bytes = std::move(out);
  r.stderr_bytes = std::move(err);
  return r;
}

// "route print -4" runs once per call, and standard error is searched too. A lone error line
// mentioning route gives Absent, while bytes with nothing recognisable give Unknown.
TEST(WindowsCheckDefaultRoute, RunsRoutePrintAndReadsBothStreams) {
  FakeRunner runner;
  runner.answers["route"] = output(read_fixture("route_print_en.txt"));
  EXPECT_EQ(check_default_route(runner, "Ethernet", kCable), RouteStatus::Present);
  EXPECT_EQ(runner.calls, std::vector<std::string>{"route print -4"});

  runner.answers["route"] = output("", "The route command failed\n");  // standard error counts
  EXPECT_EQ(check_default_route(runner, "Ethernet", kCable), RouteStatus::Absent);
  runner.answers["route"] = output("\xFF\xFE", "");  // undecodable bytes, nothing recognisable
  EXPECT_EQ(check_default_route(runner, "Ethernet", kCable), RouteStatus::Unknown);
}

// Blank names settle as Absent and an unspecified server as Unknown, with no child started. Only
// the missing-program case tries one run, and its failure gives Unknown.
TEST(WindowsCheckDefaultRoute, FallbacksStartNoChildWhereTheyNeedNone) {
  struct Case {
    std::string name;
    Ipv4Addr server;
    bool route_available;
    RouteStatus want;
    std::size_t runs;
  } cases[] = {
      {"", kCable, true, RouteStatus::Absent, 0},
      {" \t", kCable, true, RouteStatus::Absent, 0},
      {"Ethernet", Ipv4Addr(), true, RouteStatus::Unknown, 0},
      {"Ethernet", kCable, false, RouteStatus::Unknown, 1},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    if (c.route_available) runner.answers["route"] = output(read_fixture("route_print_en.txt"));
    EXPECT_EQ(check_default_route(runner, c.name, c.server), c.want) << "'" << c.name << "'";
    EXPECT_EQ(runner.calls.size(), c.runs) << "'" << c.name << "'";
  }
}

// Two listed interfaces share the fixture's preferred default-route address, and the first listed,
// "Ethernet", is named. The stderr row points at Wi-Fi's address with metric 1, so it would win if
// read. Dropping the holders, listing one whose last field is false, or a missing route program
// each give nullopt.
TEST(WindowsDefaultRouteInterface, NamesTheFirstListedHolderOfThePreferredRoute) {
  const std::vector<NetInterface> listed{
      {"Ethernet", Ipv4Addr(192, 168, 99, 1), Ipv4Addr(255, 255, 255, 0), true},
      {"Ethernet 2", Ipv4Addr(192, 168, 99, 1), Ipv4Addr(255, 255, 255, 0), true},
      {"Wi-Fi", Ipv4Addr(192, 168, 178, 20), Ipv4Addr(255, 255, 255, 0), true},
  };
  FakeRunner runner;
  runner.answers["route"] =
      output(read_fixture("route_print_en.txt"), "0.0.0.0 0.0.0.0 g 192.168.178.20 1\n");
  EXPECT_EQ(default_route_interface(runner, listed), "Ethernet");  // standard error is not read

  EXPECT_EQ(default_route_interface(runner, std::span(listed).subspan(2)), std::nullopt);
  std::vector<NetInterface> without_address{{"Ethernet", Ipv4Addr(192, 168, 99, 1), {}, false}};
  EXPECT_EQ(default_route_interface(runner, without_address), std::nullopt);
  FakeRunner missing;
  EXPECT_EQ(default_route_interface(missing, listed), std::nullopt);
}

// "ipconfig /all" runs once per call, and only standard output is read, so a hint printed on
// standard error is ignored. A blank name or an unspecified server returns false without starting
// anything, and a missing program also gives false.
TEST(WindowsCheckOsDhcpHint, RunsIpconfigAndReadsStandardOutput) {
  FakeRunner runner;
  runner.answers["ipconfig"] = output(read_fixture("ipconfig_all_en.txt"));
  EXPECT_TRUE(check_os_dhcp_hint(runner, "Wi-Fi", Ipv4Addr(192, 168, 178, 20)));
  EXPECT_FALSE(check_os_dhcp_hint(runner, "Ethernet", kCable));
  EXPECT_EQ(runner.calls, (std::vector<std::string>{"ipconfig /all", "ipconfig /all"}));

  runner.answers["ipconfig"] = output("", "A:\n IPv4 Address: 192.168.99.1\n DHCP Server: 192.168.99.254\n");
  EXPECT_FALSE(check_os_dhcp_hint(runner, "Ethernet", kCable));

  runner.calls.clear();
  EXPECT_FALSE(check_os_dhcp_hint(runner, "  ", kCable));
  EXPECT_FALSE(check_os_dhcp_hint(runner, "Ethernet", Ipv4Addr()));
  EXPECT_TRUE(runner.calls.empty());
  FakeRunner missing;
  EXPECT_FALSE(check_os_dhcp_hint(missing, "Ethernet", kCable));
}

}  // namespace
}  // namespace zantry::windows_form
