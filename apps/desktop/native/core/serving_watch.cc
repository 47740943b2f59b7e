#include "apps/desktop/native/core/serving_watch.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "apps/desktop/native/core/server_address_check.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/catch_and_log.h"
#include "components/failsafe/failsafe_check.h"

namespace zantry {

namespace {

using Kind = ServingWatch::Wake::Kind;
using std::chrono::steady_clock;

// A probe after a link event that could not listen (the interface not back yet, say)
// is tried again after this; the server answers nothing meanwhile.
constexpr std::chrono::seconds kLinkRetryPause{1};
// The kernel reports a carrier at once but lets the link send only a moment later (up
// to a second): a DISCOVER sent at the carrier-up is lost, and the probe would hear
// nothing. The gate stays shut while the link settles.
constexpr std::chrono::seconds kLinkSettle{1};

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

// The watch's thread. Nothing may leave the body.
void serving_watch_body(std::shared_ptr<AppState> state, std::shared_ptr<const CoreSeams> seams,
                        std::shared_ptr<ServingWatch> watch, Ipv4Addr server_ip) {
  catch_and_log("[failsafe] the watch of the cable failed", [&] {
    for (;;) {
      const ServingWatch::Wake wake = watch->next();
      if (wake.kind == Kind::Ended) return;
      CableFinding finding{{ProbeOutcome::ForeignServer, {}, wake.server}, {}};
      if (wake.kind != Kind::OtherServer) {
        // The name the pool holds now, which is the one the server serves.
        const std::string interface_name = state->inner.lock()->pool_config.interface_name;
        finding = probe_cable(*seams, interface_name, server_ip);
        if (finding.dhcp.outcome != ProbeOutcome::ForeignServer &&
            finding.address.use == AddressUse::Skipped && watch->first_unchecked_address()) {
          log_unchecked_address(finding.address, interface_name, server_ip);
        }
      }
      const auto now = seams->wall_clock();
      auto inner = state->inner.lock();
      if (inner->serving_watch != watch || !inner->dhcp_server.is_running()) return;
      const std::string& interface_name = inner->pool_config.interface_name;
      // The user has said to take the network as safe: nothing heard stops serving.
      if (inner->simulate_safe_network) finding = {{ProbeOutcome::NoForeignServer, {}, std::nullopt}, {}};
      if (finding.dhcp.outcome == ProbeOutcome::ForeignServer) {
        std::fprintf(stderr, "[failsafe] another DHCP server (%s) answers on %s: serving stopped\n",
                     finding.dhcp.server.value_or(Ipv4Addr()).to_string().c_str(), interface_name.c_str());
        stop_for_other_server(*inner, finding.dhcp.server.value_or(Ipv4Addr()), now);
        return;
      }
      if (finding.address.use == AddressUse::InUse) {
        std::fprintf(stderr, "[failsafe] another device (%s) uses %s on %s: serving stopped\n",
                     format_mac(finding.address.holder.value_or(MacAddr{})).c_str(),
                     server_ip.to_string().c_str(), interface_name.c_str());
        stop_for_address_in_use(*inner, now);
        return;
      }
      // A skipped probe heard nothing because nothing could be heard: it proves nothing.
      const bool heard_nothing = finding.dhcp.outcome == ProbeOutcome::NoForeignServer;
      if (wake.kind == Kind::LinkUp && heard_nothing)
        (void)inner->dhcp_server.resume_answers(wake.link_event);
      watch->probed(wake, heard_nothing);
    }
  });
}

}  // namespace

DhcpServer::CableReports ServingWatch::reports_to(const std::shared_ptr<ServingWatch>& watch) {
  return {[watch](std::uint64_t event) { watch->link_up(event); },
          [watch](Ipv4Addr server) { watch->other_server(server); }};
}

void ServingWatch::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
}

void ServingWatch::link_up(std::uint64_t event) {
  {
    std::lock_guard lock(mutex_);
    link_event_ = event;
    const auto now = steady_clock::now();
    link_not_before_ = now + kLinkSettle;
    follow_up_ = now + follow_up_delay_;
  }
  wake_.notify_all();
}

void ServingWatch::other_server(Ipv4Addr server) {
  {
    std::lock_guard lock(mutex_);
    if (!other_server_) other_server_ = server;
  }
  wake_.notify_all();
}

ServingWatch::Wake ServingWatch::next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ended_) return {};
    if (other_server_) return {Kind::OtherServer, 0, *other_server_};
    const auto now = steady_clock::now();
    if (link_event_ && (!link_not_before_ || now >= *link_not_before_)) {
      const std::uint64_t event = *std::exchange(link_event_, std::nullopt);
      link_not_before_.reset();
      due_ = now + period_;
      return {Kind::LinkUp, event, {}};
    }
    // Periods count from the start of a probe, so one begins every period.
    if ((follow_up_ && now >= *follow_up_) || now >= due_) {
      if (follow_up_ && now >= *follow_up_) follow_up_.reset();
      due_ = now + period_;
      return {Kind::Due, 0, {}};
    }
    auto until = due_;
    if (link_event_ && *link_not_before_ < until) until = *link_not_before_;
    if (follow_up_ && *follow_up_ < until) until = *follow_up_;
    wake_.wait_until(lock, until);
  }
}

bool ServingWatch::first_unchecked_address() {
  std::lock_guard lock(mutex_);
  return !std::exchange(unchecked_said_, true);
}

void ServingWatch::probed(const Wake& wake, bool heard_nothing) {
  std::lock_guard lock(mutex_);
  const auto now = steady_clock::now();
  if (wake.kind == Kind::LinkUp && !heard_nothing && !link_event_) {
    link_event_ = wake.link_event;
    link_not_before_ = now + kLinkRetryPause;
  }
}

std::shared_ptr<ServingWatch> new_serving_watch(AppStateInner& inner, const CoreSeams& seams,
                                                std::chrono::steady_clock::time_point checked) {
  auto watch = std::make_shared<ServingWatch>(seams.serving_probe_period, seams.link_follow_up, checked);
  inner.dhcp_server.set_cable_reports(ServingWatch::reports_to(watch));
  return watch;
}

std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>& state,
                                                     const CoreSeams& seams, AppStateInner& inner,
                                                     std::shared_ptr<ServingWatch> watch) {
  try {
    auto kept = std::make_shared<const CoreSeams>(seams);
    std::thread(serving_watch_body, state, std::move(kept), watch, inner.pool_config.server_ip).detach();
  } catch (...) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  inner.serving_watch = std::move(watch);
  return {};
}

}  // namespace zantry
