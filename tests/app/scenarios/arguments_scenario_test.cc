// The program's arguments are read before anything reaches the network: `--help` and an
// unknown flag end the program with its usage, and the cable carries no frame from it.
// No display: over SSH the old program broadcast its start-up probe before it failed on
// the display.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app/scenarios/peers.h"
#include "tests/netns/lab_peers.h"
#include "tests/netns/netns_lab.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage = "usage: zantry [--automation] [--help]\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string output;  // standard output, then standard error
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, EndTheProgramBeforeItSendsAFrame) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  const ArgumentCase& c = GetParam();
  NetnsLab lab;
  const std::string pc = lab.add_namespace("pc");
  const std::string dev = lab.add_namespace("dev");
  lab.add_veth(pc, "pc0", dev, "dev0");
  lab.add_address(pc, "pc0", "192.168.99.1/24");
  // The kernel's own IPv6 chatter on a new link is not the program's.
  Capture capture(lab, dev, "dev0", "not ip6");

  const std::string scratch = lab.scratch_dir();
  std::vector<std::string> argv{"env",
                                "-u",
                                "DISPLAY",
                                "-u",
                                "WAYLAND_DISPLAY",
                                "XDG_CONFIG_HOME=" + scratch,
                                "XDG_CACHE_HOME=" + scratch,
                                "XDG_DATA_HOME=" + scratch,
                                ZANTRY_BINARY};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::string output;
  EXPECT_EQ(lab.run(pc, argv, &output), c.status) << output;
  EXPECT_EQ(output, c.output);

  // A marker sent after the program ended: once the capture shows it, it has seen every
  // frame before it.
  lab.run(pc, {program("ping"), "-b", "-c", "1", "-W", "1", "192.168.99.255"});
  ASSERT_TRUE(eventually([&] { return capture.log().find("ICMP echo request") != std::string::npos; }, 30s))
      << capture.log();
  std::vector<std::string> frames;
  for (const std::string& line : capture.packets()) {
    if (line.find("ICMP echo request") == std::string::npos) frames.push_back(line);
  }
  const std::string log = capture.log();
  EXPECT_TRUE(frames.empty()) << log;
  EXPECT_EQ(log.find("ARP,"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    ::testing::Values(
        ArgumentCase{"Help", {"--help"}, 0, kUsage},
        ArgumentCase{"Bogus", {"--bogus"}, 2, std::string("zantry: unknown argument --bogus\n") + kUsage},
        ArgumentCase{
            "Version", {"--version"}, 2, std::string("zantry: unknown argument --version\n") + kUsage},
        ArgumentCase{"AfterAutomation",
                     {"--automation", "-x"},
                     2,
                     std::string("zantry: unknown argument -x\n") + kUsage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantry::testing
