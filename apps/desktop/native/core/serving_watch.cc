#include "apps/desktop/native/core/serving_watch.h"

#include <cstdio>
#include <utility>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/cable_listen.h"
#include "apps/desktop/native/core/detached_thread.h"
#include "apps/desktop/native/core/seams.h"
#include "apps/desktop/native/core/server_address_check.h"
#include "apps/desktop/native/core/upkeep.h"
#include "components/failsafe/failsafe_check.h"

namespace zantry {

namespace {

using Kind = WatchSchedule::Wake::Kind;

// What one probe of the cable heard: the DHCP probe, and beside it the ARP check of
// the server address (Skipped when the DHCP probe already heard another server).
struct CableFinding {
  ProbeResult dhcp;
  AddressProbeResult address;
};

CableFinding probe_cable(const CoreSeams& seams, const std::string& interface_name, Ipv4Addr server_ip) {
  ServerAddressCheck address(seams, interface_name, server_ip);
  CableFinding finding{seams.serving_probe(interface_name, server_ip, kServingProbeTimeout), {}};
  // Another server is reason enough to stop: the ARP check is not waited for.
  if (finding.dhcp.outcome != ProbeOutcome::ForeignServer) finding.address = address.finish();
  return finding;
}

// A finding counts only while it is this watch's run: Stop, or another Start, has ended
// it otherwise, and a server that gave up by itself has nothing left to stop.
bool still_watching(const AppStateInner& inner, const ServingWatch& watch) {
  return inner.serving_watch.get() == &watch && inner.dhcp_server.is_running();
}

// Stops serving for what was heard, if it shows another server or a device at our
// address; true when it stopped.
bool stop_for_finding(AppStateInner& inner, const CableFinding& finding, Ipv4Addr server_ip,
                      std::chrono::system_clock::time_point now) {
  const std::string& interface_name = inner.pool_config.interface_name;
  if (finding.dhcp.outcome == ProbeOutcome::ForeignServer) {
    std::fprintf(stderr, "[failsafe] another DHCP server (%s) answers on %s: serving stopped\n",
                 finding.dhcp.server.value_or(Ipv4Addr()).to_string().c_str(), interface_name.c_str());
    stop_for_other_server(inner, finding.dhcp.server.value_or(Ipv4Addr()), now);
    return true;
  }
  if (finding.address.use == AddressUse::InUse) {
    std::fprintf(stderr, "[failsafe] another device (%s) uses %s on %s: serving stopped\n",
                 format_mac(finding.address.holder.value_or(MacAddr{})).c_str(),
                 server_ip.to_string().c_str(), interface_name.c_str());
    stop_for_address_in_use(inner, now);
    return true;
  }
  return false;
}

}  // namespace

ServingWatch::ServingWatch(std::chrono::milliseconds period, std::chrono::milliseconds follow_up, Clock clock,
                           std::chrono::steady_clock::time_point checked)
    : clock_(std::move(clock)), schedule_(period, follow_up, checked) {}

DhcpServer::CableReports ServingWatch::reports_to(const std::shared_ptr<ServingWatch>& watch) {
  return {[watch](std::uint64_t event) { watch->link_up(event); },
          [watch](Ipv4Addr server) { watch->other_server(server); }};
}

void ServingWatch::end() {
  {
    std::lock_guard lock(mutex_);
    schedule_.end();
  }
  wake_.notify_all();
}

void ServingWatch::link_up(std::uint64_t event) {
  {
    std::lock_guard lock(mutex_);
    schedule_.link_up(event, clock_());
  }
  wake_.notify_all();
}

void ServingWatch::other_server(Ipv4Addr server) {
  {
    std::lock_guard lock(mutex_);
    schedule_.other_server(server);
  }
  wake_.notify_all();
}

ServingWatch::Wake ServingWatch::next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = clock_();
    const WatchSchedule::Step step = schedule_.step(now);
    if (step.wake) return *step.wake;
    // Waits in the clock's own time, whatever clock the core keeps.
    wake_.wait_for(lock, step.next - now);
  }
}

bool ServingWatch::first_unchecked_address() {
  std::lock_guard lock(mutex_);
  return !std::exchange(unchecked_said_, true);
}

void ServingWatch::probed(const Wake& wake, bool heard_no_server) {
  std::lock_guard lock(mutex_);
  schedule_.probed(wake, heard_no_server, clock_());
}

void ServingWatch::run(AppState& state, const CoreSeams& seams, const std::string& interface_name,
                       Ipv4Addr server_ip) {
  for (;;) {
    const Wake wake = next();
    if (wake.kind == Kind::Ended) return;
    const auto listen = [&] {
      if (wake.kind == Kind::OtherServer)
        return CableFinding{{ProbeOutcome::ForeignServer, {}, wake.server}, {}};
      CableFinding finding = probe_cable(seams, interface_name, server_ip);
      if (finding.dhcp.outcome != ProbeOutcome::ForeignServer && finding.address.use == AddressUse::Skipped &&
          first_unchecked_address()) {
        log_unchecked_address(finding.address, interface_name, server_ip);
      }
      return finding;
    };
    bool serves_on = false;
    (void)listen_on_cable(
        state.inner, seams, listen,
        [this](const AppStateInner& inner) { return still_watching(inner, *this); },
        [&](AppStateInner& inner, Heard<CableFinding>&& heard) {
          // The user has said to take the network as safe: nothing heard stops serving.
          if (inner.simulate_safe_network)
            heard.finding = {{ProbeOutcome::NoForeignServer, {}, std::nullopt}, {}};
          if (stop_for_finding(inner, heard.finding, server_ip, heard.at)) return;
          const bool quiet = heard_no_server(heard.finding.dhcp.outcome);
          if (wake.kind == Kind::LinkUp && quiet) (void)inner.dhcp_server.resume_answers(wake.link_event);
          probed(wake, quiet);
          serves_on = true;
        });
    if (!serves_on) return;
  }
}

std::shared_ptr<ServingWatch> new_serving_watch(AppStateInner& inner, const CoreSeams& seams,
                                                std::chrono::steady_clock::time_point checked) {
  auto watch = std::make_shared<ServingWatch>(seams.serving_probe_period, seams.link_follow_up,
                                              seams.steady_clock, checked);
  inner.dhcp_server.set_cable_reports(ServingWatch::reports_to(watch));
  return watch;
}

std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>& state,
                                                     const CoreSeams& seams, AppStateInner& inner,
                                                     std::shared_ptr<ServingWatch> watch) {
  auto started = start_detached("[failsafe] the watch of the cable failed", seams,
                                [state, watch, interface_name = inner.pool_config.interface_name,
                                 server_ip = inner.pool_config.server_ip](const CoreSeams& kept) {
                                  watch->run(*state, kept, interface_name, server_ip);
                                });
  if (!started) return started;
  inner.serving_watch = std::move(watch);
  return {};
}

}  // namespace zantry
