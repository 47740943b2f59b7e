#include "apps/desktop/native/core/serving_watch.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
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

// The watch's thread. Nothing may leave the body.
void serving_watch_body(std::shared_ptr<AppState> state, std::shared_ptr<const CoreSeams> seams,
                        std::shared_ptr<ServingWatch> watch, std::string interface_name, Ipv4Addr server_ip) {
  catch_and_log("[failsafe] the watch of the cable failed", [&] {
    for (;;) {
      const ServingWatch::Wake wake = watch->next();
      if (wake.kind == Kind::Ended) return;
      ProbeResult finding{ProbeOutcome::ForeignServer, {}, wake.server};
      if (wake.kind != Kind::OtherServer) {
        finding = seams->serving_probe(interface_name, server_ip, kServingProbeTimeout);
      }
      const auto now = seams->wall_clock();
      auto inner = state->inner.lock();
      if (inner->serving_watch != watch || !inner->dhcp_server.is_running()) return;
      // The user has said to take the network as safe: nothing heard stops serving.
      if (inner->simulate_safe_network) finding = {ProbeOutcome::NoForeignServer, {}, std::nullopt};
      if (finding.outcome == ProbeOutcome::ForeignServer) {
        std::fprintf(stderr, "[failsafe] another DHCP server (%s) answers on %s: serving stopped\n",
                     finding.server.value_or(Ipv4Addr()).to_string().c_str(), interface_name.c_str());
        stop_for_other_server(*inner, finding.server.value_or(Ipv4Addr()), now);
        return;
      }
      // A skipped probe heard nothing because nothing could be heard: it proves nothing.
      const bool heard_nothing = finding.outcome == ProbeOutcome::NoForeignServer;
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
    link_not_before_ = steady_clock::now() + kLinkSettle;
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
      return {Kind::LinkUp, event, {}};
    }
    if (now >= due_) return {Kind::Due, 0, {}};
    auto until = due_;
    if (link_event_ && *link_not_before_ < until) until = *link_not_before_;
    wake_.wait_until(lock, until);
  }
}

void ServingWatch::probed(const Wake& wake, bool heard_nothing) {
  std::lock_guard lock(mutex_);
  const auto now = steady_clock::now();
  due_ = now + period_;
  if (wake.kind == Kind::LinkUp && !heard_nothing && !link_event_) {
    link_event_ = wake.link_event;
    link_not_before_ = now + kLinkRetryPause;
  }
}

std::shared_ptr<ServingWatch> new_serving_watch(AppStateInner& inner, const CoreSeams& seams) {
  auto watch = std::make_shared<ServingWatch>(seams.serving_probe_period);
  inner.dhcp_server.set_cable_reports(ServingWatch::reports_to(watch));
  return watch;
}

std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>& state,
                                                     const CoreSeams& seams, AppStateInner& inner,
                                                     std::shared_ptr<ServingWatch> watch) {
  try {
    auto kept = std::make_shared<const CoreSeams>(seams);
    std::thread(serving_watch_body, state, std::move(kept), watch, inner.pool_config.interface_name,
                inner.pool_config.server_ip)
        .detach();
  } catch (...) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  inner.serving_watch = std::move(watch);
  return {};
}

}  // namespace zantry
