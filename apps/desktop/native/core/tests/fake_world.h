// One fake machine for the core tests and benchmarks: interfaces, default route, the
// fail-safe sub-checks, the sharing backend, the scanner, the update check, the URL
// opener, the clock and the server's socket, all scripted through one shared record.
//
// The seams capture the world by shared pointer, because the interface watcher keeps
// them for the rest of the process. Every field is read and written under `mu`.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/native/core/seams.h"
#include "components/failsafe/failsafe_check.h"
#include "components/sharing/share_manager.h"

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
  std::vector<FailsafeCheck> checks;
  int probes = 0;
  // Called (without `mu`) when a check has its outcome, before it returns, e.g. to hold
  // it on a gate.
  std::function<void(const FailsafeCheck&)> on_check;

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

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));

  SocketMode socket = SocketMode::Idle;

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

// A socket on which nothing arrives (or everything fails), for a server that must run
// without a network.
class ScriptedSocket final : public platform::DatagramSocket {
 public:
  explicit ScriptedSocket(SocketMode mode) : mode_(mode) {}
  std::expected<platform::ReceivedDatagram, platform::SocketError> receive(std::span<std::uint8_t>) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::unexpected(platform::SocketError::from_errno(mode_ == SocketMode::Dying ? kDyingErrno : EAGAIN));
  }
  std::expected<void, platform::SocketError> send_to(std::span<const std::uint8_t>, platform::UdpEndpoint) override {
    return {};
  }
  std::expected<void, platform::SocketError> set_receive_timeout(std::chrono::milliseconds) override {
    if (mode_ == SocketMode::Unusable) return std::unexpected(platform::SocketError::from_errno(EBADF));
    return {};
  }

 private:
  SocketMode mode_;
};

class FakeShareBackend final : public ShareBackend {
 public:
  explicit FakeShareBackend(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

  std::expected<ShareSnapshot, SharingError> enable_ics(const ShareConfig& c) override {
    if (call("enable_ics", &FakeWorld::ics_fails)) return std::unexpected(kIcsError);
    return ShareSnapshot{c.uplink, c.downlink, c.lan_cidr, std::nullopt};
  }
  std::expected<void, SharingError> restore_ics(const ShareSnapshot&) override {
    call("restore_ics", nullptr);
    return {};
  }
  std::expected<std::optional<NatSnapshot>, SharingError> enable_nat(const ShareConfig&) override {
    if (call("enable_nat", &FakeWorld::nat_fails)) return std::unexpected(kNatError);
    return std::optional<NatSnapshot>(NatSnapshot{"nat", ""});
  }
  std::expected<void, SharingError> disable_nat(const NatSnapshot&) override {
    call("disable_nat", nullptr);
    return {};
  }

 private:
  bool call(const char* name, bool FakeWorld::*fails) {
    std::lock_guard l(world_->mu);
    world_->share_calls.push_back(name);
    return fails && (*world_).*fails;
  }
  std::shared_ptr<FakeWorld> world_;
};

class FakeSubchecks final : public FailsafeSubchecks {
 public:
  explicit FakeSubchecks(FakeWorld& world) : world_(world) {}
  RouteStatus default_route(std::string_view, Ipv4Addr) override {
    return world_.with([](FakeWorld& w) { return w.route; });
  }
  bool os_dhcp_hint(std::string_view, Ipv4Addr) override {
    return world_.with([](FakeWorld& w) { return w.os_dhcp_hint; });
  }
  ProbeOutcome probe(std::string_view, Ipv4Addr, std::chrono::nanoseconds) override {
    return world_.with([](FakeWorld& w) {
      ++w.probes;
      return w.probe;
    });
  }

 private:
  FakeWorld& world_;
};

inline CoreSeams fake_seams(const std::shared_ptr<FakeWorld>& world) {
  CoreSeams s;
  s.list_interfaces = [world] { return world->with([](FakeWorld& w) { return w.interfaces; }); };
  s.default_route = [world] { return world->with([](FakeWorld& w) { return w.default_route; }); };
  s.failsafe_check = [world](const FailsafeCheck& check) {
    auto hook = world->with([&](FakeWorld& w) {
      w.checks.push_back(check);
      return w.on_check;
    });
    FakeSubchecks subchecks(*world);
    const FailsafeReport report = run_failsafe_check(check, subchecks);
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
    return ShareManager(std::make_unique<FakeShareBackend>(world), SharePlatform::Windows);
  };
  s.open_profiles = [world] {
    auto open = world->with([](FakeWorld& w) { return w.open_profiles; });
    return open();
  };
  s.start_server = [world](DhcpServer& server) {
    const SocketMode mode = world->with([](FakeWorld& w) { return w.socket; });
    if (mode == SocketMode::Real) return server.start();
    return server.start_with_socket(std::make_unique<ScriptedSocket>(mode));
  };
  s.wall_clock = [world] { return world->with([](FakeWorld& w) { return w.now; }); };
  s.dhcp_log = [](std::string_view) {};
  return s;
}

}  // namespace zantry::testing
