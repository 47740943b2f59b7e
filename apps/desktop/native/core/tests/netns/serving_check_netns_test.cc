// The check that Start runs before it serves, against real DHCP servers with their
// default settings: many test an address (ping, ARP) before they offer it, so they answer
// a hardware address they have not seen only after a second or more. Each server is
// started fresh after the core's start-up check, so the probe's address is new to it.
// After the refusal, the block stands for as long as the server answers the polls'
// re-checks, and goes once it has ended.
//
// The cable is a switch (a bridge in "lan") with the core's srv0, the foreign server's
// namespace and a client on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "apps/desktop/native/core/tests/netns/lab_app.h"
#include "platform/link_carrier.h"
#include "platform/process.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kScripts = ZANTRY_DHCP_TEST_DIR;
const std::string kLateServer = ZANTRY_LATE_DHCP_SERVER;
const std::string kBlockText(kFailsafeBlockMessage);
const std::string kAddressInUseText =
    "Another device on srv0 already uses 192.168.99.1, the server address of this pool: choose another server "
    "address, or check the cable.";

std::string program(std::string_view name) {
  auto path = platform::find_system_program(name);
  if (!path) throw std::runtime_error(fmt::format("{} is missing (run scripts/setup)", name));
  return *path;
}

long long millis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class ServingCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
    lab_.emplace();
    srv_ = lab_->add_namespace("srv");
    lan_ = lab_->add_namespace("lan");
    foreign_ = lab_->add_namespace("foreign");
    client_ = lab_->add_namespace("client");
    client_if_ = NetnsLab::unique_ifname("zc");
    lab_->add_bridge(lan_, "br0");
    const auto plug = [&](const std::string& ns, const std::string& ifname, const std::string& port) {
      lab_->add_veth(ns, ifname, lan_, port);
      lab_->enslave(lan_, port, "br0");
    };
    plug(srv_, "srv0", "p0");
    plug(foreign_, "cab0", "p1");
    plug(client_, client_if_, "p2");
    lab_->add_address(srv_, "srv0", "192.168.99.1/24");
    lab_->add_address(foreign_, "cab0", "10.60.0.2/24");
    inside_.emplace(srv_);

    ASSERT_NO_FATAL_FAILURE(start_lab_app(world_, seams_, state_, app_));
  }

  void TearDown() override {
    if (app_) app_->stop_dhcp();
    inside_.reset();
    lab_.reset();
  }

  // The server's end of the cable, as the kernel has it in the lab (missing if unread).
  static platform::LinkCarrier srv0_carrier() {
    return platform::link_carrier_state("srv0").value_or(platform::LinkCarrierState{}).carrier;
  }

  std::string scratch(const std::string& name) const { return lab_->scratch_dir() + "/" + name; }

  // Waits until something in `ns` listens on UDP port 67, as every server and the relay
  // do once they serve; `log` explains a failure.
  void wait_for_port_67(const std::string& ns, const std::string& log) {
    const bool up = eventually(
        [&] {
          std::string out;
          lab_->run(ns, {program("ss"), "-H", "-uln", "sport", "=", ":67"}, &out);
          return out.find(":67") != std::string::npos;
        },
        30s, 50ms);
    if (!up) throw std::runtime_error("the server did not start: " + read_file(log));
  }

  // A udhcpc client on the cable is bound by the server `server_id` alone, never by ours,
  // and ours is not serving.
  void expect_client_served_by(const std::string& server_id) {
    const std::string events = scratch("client.events");
    lab_->spawn(client_,
                {"/usr/bin/env", "ZANTRY_CLIENT_LOG=" + events, program("udhcpc"), "-f", "-i", client_if_,
                 "-s", kScripts + "/udhcpc_script.sh", "-t", "10", "-T", "1", "-p", scratch("udhcpc.pid")},
                scratch("udhcpc.log"));
    ASSERT_TRUE(eventually([&] { return read_file(events).find("bound ") != std::string::npos; }, 60s))
        << read_file(scratch("udhcpc.log"));
    EXPECT_NE(read_file(events).find("serverid=" + server_id + " "), std::string::npos) << read_file(events);
    EXPECT_EQ(read_file(events).find("serverid=192.168.99.1 "), std::string::npos) << read_file(events);
    EXPECT_FALSE(app_->get_snapshot().dhcp_running);
  }

  std::optional<NetnsLab> lab_;
  std::optional<NetnsLab::Enter> inside_;
  std::string srv_, lan_, foreign_, client_, client_if_;
  std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
  CoreSeams seams_;
  std::shared_ptr<AppState> state_;
  std::optional<AppCommands> app_;
};

// One foreign server started in the foreign namespace (on cab0, 10.60.0.2): the server
// identifier its offers carry, its log, and the process that ends it (the relay, for a
// relayed server).
struct Started {
  std::string server_id;
  std::string log;
  pid_t pid = -1;
};
using ServerStart = std::function<Started(NetnsLab&, const std::string& foreign, const std::string& scratch)>;

std::vector<std::string> dnsmasq_argv(const std::string& ifname, const std::string& range,
                                      const std::string& base, bool ping) {
  std::vector<std::string> argv{
      program("dnsmasq"), "--no-daemon",           "--conf-file=/dev/null", "--leasefile-ro",
      "--port=0",         "--dhcp-range=" + range, "--interface=" + ifname, "--pid-file=" + base + ".pid",
      "--log-dhcp",       "--log-facility=-"};
  if (!ping) argv.push_back("--no-ping");
  return argv;
}

ServerStart dnsmasq(bool ping) {
  return [ping](NetnsLab& lab, const std::string& ns, const std::string& scratch) {
    const std::string base = scratch + "/dnsmasq";
    const pid_t pid = lab.spawn(
        ns, dnsmasq_argv("cab0", "10.60.0.100,10.60.0.150,255.255.255.0,2m", base, ping), base + ".log");
    return Started{"10.60.0.2", base + ".log", pid};
  };
}

Started start_udhcpd(NetnsLab& lab, const std::string& ns, const std::string& scratch) {
  const std::string base = scratch + "/udhcpd";
  std::ofstream(base + ".conf") << fmt::format(
      "interface cab0\nstart 10.60.0.100\nend 10.60.0.150\nlease_file {0}.leases\npidfile {0}.pid\n"
      "option subnet 255.255.255.0\n",
      base);
  const pid_t pid = lab.spawn(ns, {program("busybox"), "udhcpd", "-f", base + ".conf"}, base + ".log");
  return {"10.60.0.2", base + ".log", pid};
}

// ISC dhcpd; `global` goes before its subnet (a backup's `min-secs 2;`, say).
Started start_dhcpd_with(NetnsLab& lab, const std::string& ns, const std::string& scratch,
                         const std::string& global) {
  const std::string base = scratch + "/dhcpd";
  std::ofstream(base + ".conf") << global
                                << "subnet 10.60.0.0 netmask 255.255.255.0 {\n"
                                   "  range 10.60.0.100 10.60.0.150;\n}\n";
  std::ofstream(base + ".leases").flush();
  const pid_t pid = lab.spawn(ns,
                              {program("dhcpd"), "-f", "-d", "-4", "-cf", base + ".conf", "-lf",
                               base + ".leases", "-pf", base + ".pid", "cab0"},
                              base + ".log");
  return {"10.60.0.2", base + ".log", pid};
}

Started start_dhcpd(NetnsLab& lab, const std::string& ns, const std::string& scratch) {
  return start_dhcpd_with(lab, ns, scratch, "");
}

// A backup server answers only a client that has asked for a while.
Started start_backup_dhcpd(NetnsLab& lab, const std::string& ns, const std::string& scratch) {
  return start_dhcpd_with(lab, ns, scratch, "min-secs 2;\n");
}

// The office set-up: a relay on the cable, the server (dnsmasq, pinging) one hop away.
Started start_relayed_dnsmasq(NetnsLab& lab, const std::string& ns, const std::string& scratch) {
  const std::string office = lab.add_namespace("office");
  lab.add_veth(ns, "up0", office, "of0");
  lab.add_address(ns, "up0", "10.61.0.2/24");
  lab.add_address(office, "of0", "10.61.0.1/24");
  lab.ip(office, {"route", "add", "10.60.0.0/24", "via", "10.61.0.2"});
  const std::string base = scratch + "/dnsmasq";
  lab.spawn(office, dnsmasq_argv("of0", "10.60.0.100,10.60.0.150,255.255.255.0,2m", base, true),
            base + ".log");
  if (!eventually([&] { return read_file(base + ".log").find("DHCP, IP range") != std::string::npos; })) {
    throw std::runtime_error("dnsmasq did not start: " + read_file(base + ".log"));
  }
  const pid_t pid = lab.spawn(ns,
                              {program("dhcrelay"), "-d", "-4", "-pf", scratch + "/dhcrelay.pid", "-id",
                               "cab0", "-iu", "up0", "10.61.0.1"},
                              scratch + "/dhcrelay.log");
  return {"10.61.0.1", scratch + "/dhcrelay.log", pid};
}

// The test's own server, which offers `delay` after every DISCOVER, as a server would
// that tests every address before it offers it.
ServerStart late_server(std::chrono::milliseconds delay) {
  return [delay](NetnsLab& lab, const std::string& ns, const std::string& scratch) {
    const std::string log = scratch + "/late_server.log";
    const pid_t pid = lab.spawn(ns,
                                {program("python3"), kLateServer, "cab0", "10.60.0.2", "10.60.0.100",
                                 fmt::format("{:.3f}", std::chrono::duration<double>(delay).count())},
                                log);
    return Started{"10.60.0.2", log, pid};
  };
}

struct ForeignCase {
  const char* name;
  ServerStart start;
  // Answers at once: the long time-out must cost nothing then.
  bool answers_at_once = false;
};

class ForeignServers : public ServingCheck, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignServers, StartIsRefusedAndOnlyTheForeignServerServes) {
  const ForeignCase& c = GetParam();
  const auto [server_id, log, pid] = c.start(*lab_, foreign_, lab_->scratch_dir());
  wait_for_port_67(foreign_, log);

  const auto pressed = Clock::now();
  auto r = app_->start_dhcp();
  const auto took = Clock::now() - pressed;
  RecordProperty("refused_after_ms", std::to_string(millis(took)));
  fmt::print("{}: start_dhcp answered after {} ms\n", c.name, millis(took));
  ASSERT_FALSE(r) << "started serving beside a foreign server";
  EXPECT_EQ(r.error(), kBlockText) << read_file(log);
  if (c.answers_at_once) {
    EXPECT_LT(took, kServingProbeTimeout / 2) << millis(took) << " ms";
  }
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_FALSE(s.dhcp_running);
  ASSERT_TRUE(s.failsafe_details);

  // A client on the cable is served by the foreign server alone.
  ASSERT_NO_FATAL_FAILURE(expect_client_served_by(server_id));
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignServers,
                         ::testing::Values(ForeignCase{"dnsmasq", dnsmasq(true)},
                                           ForeignCase{"dnsmasq_no_ping", dnsmasq(false), true},
                                           ForeignCase{"udhcpd", start_udhcpd},
                                           ForeignCase{"dhcpd", start_dhcpd},
                                           ForeignCase{"dhcpd_min_secs_2", start_backup_dhcpd},
                                           ForeignCase{"dhcrelay", start_relayed_dnsmasq},
                                           // Later than the other checks listen, within Start's time-out.
                                           ForeignCase{"late_server_4s", late_server(4s)}),
                         [](const auto& info) { return std::string(info.param.name); });

// After Start's refusal the block stands as long as the server answers, polled as the
// window polls while stopped (every 2 s, after the snapshot it fetches on a refusal):
// each poll answers the stored block and starts the block's re-check, with Start's long
// probe, unless one runs. Once the server has ended, a re-check meets nothing, and the
// block clears with no click.
constexpr auto kPollPeriod = 2s;
constexpr auto kWatch = 60s;
constexpr auto kClearsWithin = 15s;

struct WatchCase {
  const char* name;
  ServerStart start;
};

class StandingBlock : public ServingCheck, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(StandingBlock, StaysWhileTheServerAnswersAndClearsOnceItHasGone) {
  const WatchCase& c = GetParam();
  const auto [server_id, log, pid] = c.start(*lab_, foreign_, lab_->scratch_dir());
  wait_for_port_67(foreign_, log);
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r) << "started serving beside a foreign server";
  ASSERT_EQ(r.error(), kBlockText);
  const auto refused = Clock::now();
  EXPECT_EQ(app_->get_snapshot().failsafe_reason, kBlockText) << "the snapshot after the refusal";

  std::chrono::duration<double, std::milli> slowest{};
  int polls = 0;
  for (auto next = refused + kPollPeriod; next <= refused + kWatch; next += kPollPeriod) {
    std::this_thread::sleep_until(next);
    const auto asked = Clock::now();
    const PollStatus p = app_->poll_status();
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - asked));
    ++polls;
    ASSERT_EQ(p.failsafe_reason, kBlockText) << "the block lifted " << millis(asked - refused)
                                             << " ms after the refusal, the server still running\n"
                                             << read_file(log);
  }
  auto again = app_->start_dhcp();
  ASSERT_FALSE(again) << "started serving beside a foreign server after the watch";
  EXPECT_EQ(again.error(), kBlockText);

  lab_->stop(pid);
  const auto gone = Clock::now();
  const auto stood = gone - refused;
  std::optional<Clock::duration> cleared;
  for (auto next = gone; !cleared && next - gone < kWatch; next += kPollPeriod) {
    std::this_thread::sleep_until(next);
    if (!app_->poll_status().failsafe_reason) cleared = Clock::now() - gone;
  }
  ASSERT_TRUE(cleared) << "the block still stood " << millis(kWatch) << " ms after the server had ended";
  RecordProperty("block_stood_ms", std::to_string(millis(stood)));
  RecordProperty("cleared_after_ms", std::to_string(millis(*cleared)));
  fmt::print("{}: the block stood {} ms while the server ran ({} polls, slowest {:.2f} ms); ", c.name,
             millis(stood), polls, slowest.count());
  fmt::print("it cleared {} ms after the server ended\n", millis(*cleared));
  EXPECT_LT(*cleared, kClearsWithin) << millis(*cleared) << " ms";
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "no-foreign-server");
  EXPECT_FALSE(s.dhcp_running);
}

INSTANTIATE_TEST_SUITE_P(Table, StandingBlock,
                         ::testing::Values(WatchCase{"dnsmasq", dnsmasq(true)},
                                           WatchCase{"udhcpd", start_udhcpd},
                                           WatchCase{"late_server", late_server(4500ms)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing answers: Start listens the whole serving time-out, then serves.
TEST_F(ServingCheck, CleanCableServesAfterTheWholeTimeout) {
  const auto pressed = Clock::now();
  auto r = app_->start_dhcp();
  const auto took = Clock::now() - pressed;
  RecordProperty("started_after_ms", std::to_string(millis(took)));
  fmt::print("clean cable: start_dhcp answered after {} ms\n", millis(took));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->dhcp_running);
  EXPECT_GE(took, kServingProbeTimeout);
  // The route and OS checks add little; a busy machine gets room.
  EXPECT_LT(took, kServingProbeTimeout + 3s) << millis(took) << " ms";
  ASSERT_TRUE(r->failsafe_details);
  EXPECT_EQ(r->failsafe_details->dhcp_probe, "no-foreign-server");
}

// The cable as the user handles it: the switch's port of srv0 (p0) down is a pulled
// cable or a device end that is off; srv0 then has no carrier.
class Cable : public ServingCheck {
 protected:
  void plug(bool in) {
    lab_->ip(lan_, {"link", "set", "p0", in ? "up" : "down"});
    const auto want = in ? platform::LinkCarrier::kUp : platform::LinkCarrier::kDown;
    ASSERT_TRUE(eventually([&] { return srv0_carrier() == want; }, 30s)) << "carrier " << in;
  }
  // dnsmasq with its defaults on the cable, serving.
  Started office_network() {
    Started started = dnsmasq(true)(*lab_, foreign_, lab_->scratch_dir());
    wait_for_port_67(foreign_, started.log);
    return started;
  }
  // Start refused by the foreign server on the cable.
  void refused_by(const Started& server) {
    auto r = app_->start_dhcp();
    ASSERT_FALSE(r) << "started serving beside a foreign server";
    ASSERT_EQ(r.error(), kBlockText) << read_file(server.log);
  }
  // Polls as the window does while stopped, for `span`; false at the first poll that
  // does not show the block.
  ::testing::AssertionResult block_shown_for(Clock::duration span) {
    const auto from = Clock::now();
    for (auto next = from; next - from < span; next += kPollPeriod) {
      std::this_thread::sleep_until(next);
      if (app_->poll_status().failsafe_reason != kBlockText) {
        return ::testing::AssertionFailure() << "\"Failsafe OK\" " << millis(Clock::now() - from) << " ms in";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// Start on a dead cable listens to nothing and must not serve: plugged into an office
// network afterwards, a device there would take our lease.
TEST_F(Cable, StartWithoutCarrierIsRefusedAndServesNoOfficeNetwork) {
  const Started office = office_network();
  plug(false);
  const auto pressed = Clock::now();
  auto r = app_->start_dhcp();
  fmt::print("no cable: start_dhcp answered after {} ms\n", millis(Clock::now() - pressed));
  ASSERT_FALSE(r) << "served on a cable without carrier";
  EXPECT_EQ(
      r.error(),
      "No cable on srv0: plug in the device, then press Start. Zantry must first listen on a live cable "
      "for other DHCP servers.");
  plug(true);

  ASSERT_NO_FATAL_FAILURE(expect_client_served_by(office.server_id));
  auto again = app_->start_dhcp();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kBlockText) << read_file(office.log);
}

// A dead link hears nothing, and hearing nothing there must not lift the block.
TEST_F(Cable, ABlockOutlivesAPulledAndRepluggedCable) {
  const Started office = office_network();
  refused_by(office);
  ASSERT_TRUE(block_shown_for(4s));
  plug(false);
  EXPECT_TRUE(block_shown_for(8s)) << "while the cable was out";
  plug(true);
  EXPECT_TRUE(block_shown_for(20s)) << "after the replug, the server still answering\n"
                                    << read_file(office.log);
}

// The block belongs to the cable: choosing another interface and then this one again
// shows it at once, though the server answers too late for the choice's own probe, and
// the polls keep it while the server answers.
TEST_F(Cable, ABlockShowsAgainWhenItsInterfaceIsChosenAgain) {
  const std::string lone = lab_->add_namespace("lone");
  lab_->add_veth(srv_, "srv1", lone, "l0");
  lab_->add_address(srv_, "srv1", "10.62.0.1/24");
  // Later than the choice's own short probe listens, so only the memory can show it.
  const Started office = late_server(4500ms)(*lab_, foreign_, lab_->scratch_dir());
  wait_for_port_67(foreign_, office.log);
  refused_by(office);

  auto away = app_->select_interface("srv1", "10.62.0.1");
  ASSERT_TRUE(away) << away.error();
  EXPECT_EQ(away->failsafe_reason, std::nullopt) << "srv1 is a clean cable";
  auto back = app_->select_interface("srv0", "192.168.99.1");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->failsafe_reason, kBlockText) << "the block came back with its cable";
  EXPECT_TRUE(block_shown_for(16s)) << read_file(office.log);
}

// The soak's shape: the window polls every 2 s and takes a snapshot every 3 s (each with
// its own short probe), and after the foreign server has gone a client keeps asking and
// the cable is pulled and plugged back. Neither the snapshots nor the replug may
// keep the block: it clears without a click, and Start, pressed while it still shows,
// listens for itself and serves.
struct SoakCase {
  const char* name;
  bool start_at_once;  // after the replug, before the block's re-check could clear it
};

class SoakShape : public Cable, public ::testing::WithParamInterface<SoakCase> {
 protected:
  // The window's commands on one thread, as the shell runs them, for `span` or until
  // `until` holds after a poll.
  void window_for(Clock::duration span, const std::function<bool(const PollStatus&)>& until = {}) {
    const auto from = Clock::now();
    for (int tick = 1; Clock::now() - from < span; ++tick) {
      std::this_thread::sleep_until(from + tick * 1s);
      if (tick % 3 == 0) (void)app_->get_snapshot();
      if (tick % 2 == 0 && until && until(app_->poll_status())) return;
    }
  }
};

TEST_P(SoakShape, ABlockGoesWithItsServerWhileTheWindowChecksAndClientsAsk) {
  const SoakCase& c = GetParam();
  const Started office = office_network();
  refused_by(office);
  window_for(8s);
  ASSERT_EQ(app_->poll_status().failsafe_reason, kBlockText) << "the server still answers";

  lab_->stop(office.pid);
  // The client asks from when the server has gone: while a client asks, dnsmasq answers
  // a stranger only seconds late (it pings each new address first), so a check while it
  // still served could rightly hear nothing.
  lab_->spawn(client_,
              {program("udhcpc"), "-f", "-i", client_if_, "-s", kScripts + "/udhcpc_script.sh", "-t", "3",
               "-T", "1", "-A", "1", "-p", scratch("asking.pid")},
              scratch("asking.log"));
  const auto gone = Clock::now();
  plug(false);
  window_for(4s);
  plug(true);
  if (c.start_at_once) {
    auto r = app_->start_dhcp();
    ASSERT_TRUE(r) << "no server on the cable, yet: " << r.error();
    EXPECT_TRUE(r->dhcp_running);
    return;
  }
  std::optional<Clock::duration> cleared;
  window_for(90s, [&](const PollStatus& p) {
    if (!p.failsafe_reason) cleared = Clock::now() - gone;
    return cleared.has_value();
  });
  ASSERT_TRUE(cleared) << "the block still stood 90 s after its server had gone";
  RecordProperty("cleared_after_ms", std::to_string(millis(*cleared)));
  fmt::print("the block cleared {} ms after the server ended\n", millis(*cleared));

  // A Start whose listen a flap cuts says so; it does not claim another server.
  std::thread flap([&] {
    std::this_thread::sleep_for(1500ms);
    lab_->ip(lan_, {"link", "set", "p0", "down"});
  });
  auto cut = app_->start_dhcp();
  flap.join();
  ASSERT_FALSE(cut) << "served on a listen that lost its carrier";
  EXPECT_EQ(
      cut.error(),
      "No cable on srv0: plug in the device, then press Start. Zantry must first listen on a live cable "
      "for other DHCP servers.");
  plug(true);
  auto r = app_->start_dhcp();
  ASSERT_TRUE(r) << r.error();
}

INSTANTIATE_TEST_SUITE_P(Table, SoakShape,
                         ::testing::Values(SoakCase{"ClearsWithoutAClick", false},
                                           SoakCase{"StartServesAtOnce", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pool's server address is the site's usual router address, and the site's router
// is its DHCP server: the router answers ARP for it, and its offers come from our own
// address (which this host drops before the probe hears them).
TEST_F(ServingCheck, ADnsmasqAtOurOwnServerAddressRefusesStart) {
  lab_->add_address(foreign_, "cab0", "192.168.99.1/24");
  const std::string base = scratch("dnsmasq");
  lab_->spawn(foreign_, dnsmasq_argv("cab0", "192.168.99.100,192.168.99.150,255.255.255.0,2m", base, true),
              base + ".log");
  wait_for_port_67(foreign_, base + ".log");
  const auto pressed = Clock::now();
  auto r = app_->start_dhcp();
  fmt::print("dnsmasq at our own address: start_dhcp answered after {} ms\n", millis(Clock::now() - pressed));
  ASSERT_FALSE(r) << "started serving beside a router at our own address";
  EXPECT_EQ(r.error(), kAddressInUseText) << read_file(base + ".log");
  EXPECT_FALSE(app_->get_snapshot().dhcp_running);
}

// A server at .2 that names .1, our own address, as its server identifier.
TEST_F(ServingCheck, AServerNamingOurAddressRefusesStart) {
  lab_->add_address(foreign_, "cab0", "192.168.99.2/24");
  const std::string log = scratch("late_server.log");
  lab_->spawn(foreign_, {program("python3"), kLateServer, "cab0", "192.168.99.1", "192.168.99.100", "0"},
              log);
  wait_for_port_67(foreign_, log);
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r) << "started serving beside a server naming our address";
  EXPECT_EQ(r.error(), kBlockText) << read_file(log);
  EXPECT_FALSE(app_->get_snapshot().dhcp_running);
}

// An office switch port that runs spanning tree passes nothing for 2 x 15 s after the
// plug: Start hears nothing there and serves, and the watch must hear the office's
// server soon after the port forwards.
TEST_F(ServingCheck, ASpanningTreePortsServerIsFoundSoonAfterThePlug) {
  const auto forwarding = [&](const std::string& port) {
    std::string out;
    lab_->run(lan_, {program("bridge"), "link", "show", "dev", port}, &out);
    return out.find("state forwarding") != std::string::npos;
  };
  // The switch's other ports forward first (a short delay), then the office's 15 s.
  lab_->ip(lan_, {"link", "set", "br0", "type", "bridge", "stp_state", "1", "forward_delay", "200"});
  ASSERT_TRUE(eventually([&] { return forwarding("p1") && forwarding("p2"); }, 60s));
  const Started office = dnsmasq(true)(*lab_, foreign_, lab_->scratch_dir());
  wait_for_port_67(foreign_, office.log);
  lab_->ip(lan_, {"link", "set", "br0", "type", "bridge", "forward_delay", "1500"});

  lab_->ip(lan_, {"link", "set", "p0", "down"});
  ASSERT_TRUE(eventually([&] { return srv0_carrier() == platform::LinkCarrier::kDown; }));
  lab_->ip(lan_, {"link", "set", "p0", "up"});
  ASSERT_TRUE(eventually([&] { return srv0_carrier() == platform::LinkCarrier::kUp; }));
  const auto plugged = Clock::now();
  auto r = app_->start_dhcp();
  ASSERT_TRUE(r) << "the port passed traffic already: " << r.error();
  EXPECT_FALSE(forwarding("p0")) << "the port forwarded while Start listened";
  ASSERT_TRUE(eventually([&] { return !app_->get_snapshot().dhcp_running; }, 90s))
      << "still serving beside the office's server";
  const auto took = Clock::now() - plugged;
  RecordProperty("stopped_after_plug_ms", std::to_string(millis(took)));
  fmt::print("spanning-tree port: serving stopped {} ms after the plug\n", millis(took));
  EXPECT_LT(took, 45s) << millis(took) << " ms";
  EXPECT_EQ(
      app_->get_snapshot().server_error,
      "DHCP stopped: another DHCP server (10.60.0.2) answers on srv0. Start works again once it has gone.");
}

}  // namespace
}  // namespace zantry::testing
