// One fake machine for the core tests and benchmarks: interfaces, default route, the
// fail-safe sub-checks, the sharing backend, the scanner, the update check, the URL
// opener, the clock and the server's socket, all scripted through one shared record.
//
// The seams capture the world by shared pointer, because the interface watcher keeps
// them for the rest of the process. Every field is read and written under `mu`.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/native/core/seams.h"
#include "components/failsafe/failsafe_check.h"
#include "components/sharing/share_manager.h"
#include "tests/support/fake_arp.h"
#include "tests/support/fake_share_backend.h"
#include "tests/support/fake_socket.h"
#include "tests/support/fake_subchecks.h"

namespace zantry::testing {

// A hand-opened gate: waiters block until it opens.
class Gate {
 public:
  void open() {
    std::lock_guard l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return open_; });
  }
  // False when it is still shut after `limit`.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// How the fake server socket behaves once the server runs.
enum class SocketMode {
  Idle,      // nothing ever arrives
  Dying,     // every receive fails hard: the server gives up after 20 errors
  Unusable,  // the receive time-out cannot be set: the start fails
  Real,      // DhcpServer::start on UDP/67 (only inside a lab namespace)
};

inline constexpr int kDyingErrno = ENETDOWN;

struct FakeWorld {
  std::mutex mu;

  std::vector<NetInterface> interfaces;
  std::optional<std::string> default_route;

  // The fail-safe sub-checks' answers and what they were asked.
  RouteStatus route = RouteStatus::Absent;
  bool os_dhcp_hint = false;
  ProbeOutcome probe = ProbeOutcome::NoForeignServer;
  ProbeSkip probe_skip;  // with a Skipped `probe`
  // Interfaces without carrier: their probes are Skipped for it, and the server thread
  // reads them down.
  std::set<std::string> no_carrier;
  // Names that no interface has (taken before no_carrier).
  std::set<std::string> missing;
  std::vector<FailsafeCheck> checks;
  int probes = 0;
  // Called (without `mu`) when a check has its outcome, before it returns, e.g. to hold
  // it on a gate.
  std::function<void(const FailsafeCheck&)> on_check;

  // The probe while serving: what it finds and how often it ran; `on_serving_probe` is
  // called (without `mu`) before it answers, e.g. to hold it on a gate.
  ProbeResult serving_finding{ProbeOutcome::NoForeignServer, {}, std::nullopt};
  int serving_probes = 0;
  std::vector<std::chrono::nanoseconds> serving_timeouts;  // how long each was asked to listen
  std::function<void()> on_serving_probe;
  int carrier_looks = 0;  // reads of a carrier: the server thread's and the answers'

  // The ARP check of the server address: the cable it asks (devices answer there), and
  // the error opening it gives instead (EPERM: no right to send ARP).
  std::shared_ptr<FakeArp::State> arp = std::make_shared<FakeArp::State>();
  std::optional<int> arp_open_error;
  int arp_opens = 0;

  // Sharing backend script.
  bool nat_fails = false;
  bool ics_fails = false;
  std::vector<std::string> share_calls;

  // Scanner.
  std::vector<ScanHost> scan_hosts;
  std::optional<std::string> scan_error;
  std::function<void(Ipv4Addr)> on_scan;  // called (without `mu`) before answering
  std::vector<std::pair<Ipv4Addr, Ipv4Addr>> scans;

  UpdateInfo update = update_info_unchecked("0.1.2");
  bool update_throws = false;

  std::vector<std::string> opened_urls;
  std::optional<std::string> open_error;

  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));

  SocketMode socket = SocketMode::Idle;
  // The fake socket of the last start, to hand the server datagrams.
  std::shared_ptr<FakeSocket::State> server_socket;

  std::function<std::expected<ProfileStore, ProfileError>()> open_profiles = [] {
    return in_memory_profile_store();
  };

  template <typename F>
  auto with(F&& f) {
    std::lock_guard l(mu);
    return f(*this);
  }
};

inline const SharingError kNatError = SharingError::of(SharingError::Kind::ApplyFailed, "nat boom");
inline const SharingError kIcsError = SharingError::of(SharingError::Kind::ApplyFailed, "ics boom");

inline CoreSeams fake_seams(const std::shared_ptr<FakeWorld>& world) {
  CoreSeams s;
  s.list_interfaces = [world] { return world->with([](FakeWorld& w) { return w.interfaces; }); };
  s.default_route = [world] { return world->with([](FakeWorld& w) { return w.default_route; }); };
  s.failsafe_check = [world](const FailsafeCheck& check) {
    FakeSubchecks subchecks;
    auto hook = world->with([&](FakeWorld& w) {
      w.checks.push_back(check);
      subchecks.route = w.route;
      subchecks.os_hint = w.os_dhcp_hint;
      subchecks.probe_outcome = w.probe;
      subchecks.probe_skip = w.probe_skip;
      subchecks.carrier = !w.no_carrier.contains(check.interface_name);
      return w.on_check;
    });
    const FailsafeReport report = run_failsafe_check(check, subchecks);
    world->with([&](FakeWorld& w) {
      w.probes += static_cast<int>(std::ranges::count_if(
          subchecks.calls, [](const std::string& call) { return call.starts_with("probe "); }));
    });
    if (hook) hook(check);
    return report;
  };
  s.open_url = [world](const std::string& url) -> std::expected<void, std::string> {
    return world->with([&](FakeWorld& w) -> std::expected<void, std::string> {
      if (w.open_error) return std::unexpected(*w.open_error);
      w.opened_urls.push_back(url);
      return {};
    });
  };
  s.check_update = [world](std::string_view) {
    auto [info, throws] = world->with([](FakeWorld& w) { return std::pair(w.update, w.update_throws); });
    if (throws) throw std::runtime_error("manifest \"x\"\nbroken");
    return info;
  };
  s.scan = [world](Ipv4Addr address, Ipv4Addr netmask,
                   const ScanOptions&) -> std::expected<std::vector<ScanHost>, std::string> {
    auto hook = world->with([&](FakeWorld& w) {
      w.scans.emplace_back(address, netmask);
      return w.on_scan;
    });
    if (hook) hook(address);
    return world->with([](FakeWorld& w) -> std::expected<std::vector<ScanHost>, std::string> {
      if (w.scan_error) return std::unexpected(*w.scan_error);
      return w.scan_hosts;
    });
  };
  s.new_share_manager = [world] {
    auto backend = std::make_unique<FakeShareBackend>();
    backend->nat_to_return = NatSnapshot{"nat", ""};
    backend->on_call = [world](std::string_view call) -> std::optional<SharingError> {
      std::lock_guard l(world->mu);
      world->share_calls.emplace_back(call);
      if (call == "enable_ics" && world->ics_fails) return kIcsError;
      if (call == "enable_nat" && world->nat_fails) return kNatError;
      return std::nullopt;
    };
    return ShareManager(std::move(backend), SharePlatform::Windows);
  };
  s.open_profiles = [world] {
    auto open = world->with([](FakeWorld& w) { return w.open_profiles; });
    return open();
  };
  s.start_server = [world](DhcpServer& server) {
    const SocketMode mode = world->with([](FakeWorld& w) { return w.socket; });
    if (mode == SocketMode::Real) return server.start();
    auto socket = std::make_unique<FakeSocket>();
    world->with([&](FakeWorld& w) { return w.server_socket = socket->state(); });
    if (mode == SocketMode::Dying) socket->state()->idle_error = kDyingErrno;
    if (mode == SocketMode::Unusable) socket->state()->timeout_error = EBADF;
    return server.start_with_socket(std::move(socket));
  };
  s.serving_probe = [world](const std::string& name, Ipv4Addr, std::chrono::nanoseconds timeout) {
    auto hook = world->with([&](FakeWorld& w) {
      w.serving_timeouts.push_back(timeout);
      return w.on_serving_probe;
    });
    if (hook) hook();
    return world->with([&](FakeWorld& w) {
      ++w.serving_probes;
      if (w.no_carrier.contains(name))
        return ProbeResult{ProbeOutcome::Skipped, {.no_carrier = true, .cause = {}}, {}};
      return w.serving_finding;
    });
  };
  s.link_carrier =
      [world](const std::string& name) -> std::expected<platform::LinkCarrierState, std::string> {
    return world->with([&](FakeWorld& w) {
      ++w.carrier_looks;
      if (w.missing.contains(name)) return platform::LinkCarrierState{platform::LinkCarrier::kMissing, 0};
      const bool up = !w.no_carrier.contains(name);
      return platform::LinkCarrierState{up ? platform::LinkCarrier::kUp : platform::LinkCarrier::kDown, 0};
    });
  };
  s.open_arp =
      [world](
          const std::string&) -> std::expected<std::unique_ptr<platform::ArpChannel>, platform::SocketError> {
    return world->with(
        [](FakeWorld& w) -> std::expected<std::unique_ptr<platform::ArpChannel>, platform::SocketError> {
          ++w.arp_opens;
          if (w.arp_open_error) return std::unexpected(platform::SocketError::from_errno(*w.arp_open_error));
          return std::make_unique<FakeArp>(w.arp);
        });
  };
  // Long enough for a fake device's answer, short enough for every Start of the tests.
  s.address_probe_listen = std::chrono::milliseconds(20);
  s.wall_clock = [world] { return world->with([](FakeWorld& w) { return w.now; }); };
  // The watch's thread waits on it: the real one.
  s.steady_clock = [] { return std::chrono::steady_clock::now(); };
  s.dhcp_log = [](std::string_view) {};
  return s;
}

// A default-route seam whose copy fails once armed: a copy of the seams that cannot
// allocate, for the threads that start with a copy of their own. All copies share one
// arming.
class FailingCopy {
 public:
  explicit FailingCopy(std::function<std::optional<std::string>()> route) : route_(std::move(route)) {}
  FailingCopy(const FailingCopy& other) : route_(other.route_), arming_(other.arming_) {
    std::function<void()> thrower;
    {
      std::lock_guard l(arming_->mu);
      if (arming_->thrower && arming_->skip-- == 0) thrower = std::exchange(arming_->thrower, nullptr);
    }
    if (thrower) thrower();
  }
  FailingCopy& operator=(const FailingCopy&) = delete;

  // The copy after the next `skip` calls `thrower`.
  void arm(std::function<void()> thrower, int skip = 0) {
    std::lock_guard l(arming_->mu);
    arming_->thrower = std::move(thrower);
    arming_->skip = skip;
  }
  bool armed() const {
    std::lock_guard l(arming_->mu);
    return static_cast<bool>(arming_->thrower);
  }
  std::optional<std::string> operator()() const { return route_(); }

 private:
  struct Arming {
    std::mutex mu;
    std::function<void()> thrower;
    int skip = 0;
  };
  std::function<std::optional<std::string>()> route_;
  std::shared_ptr<Arming> arming_ = std::make_shared<Arming>();
};

// The machine's own seams for a namespace lab, but for what must not leave the lab
// (profiles file, browser, update request) and the sharing backend, which are fakes.
inline CoreSeams lab_seams(const std::shared_ptr<FakeWorld>& world) {
  const CoreSeams fakes = fake_seams(world);
  CoreSeams s = system_seams(fakes.open_url);
  s.check_update = fakes.check_update;
  s.new_share_manager = fakes.new_share_manager;
  s.open_profiles = fakes.open_profiles;
  s.dhcp_log = fakes.dhcp_log;
  return s;
}

}  // namespace zantry::testing
