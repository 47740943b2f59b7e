/*
 * Implements the probe schedule as a state machine over times the caller passes in. link_up,
 * other_server and end record pending reports, and step chooses one wake from them in this order:
 * ended, other server, settled link event, then the follow-up or a due period. When nothing is
 * due, step returns the earliest pending deadline instead. probed can queue a link event again
 * after its probe.
 */
#include "apps/desktop/native/core/watch_schedule.h"

#include <algorithm>
#include <utility>

namespace zantry {

using Kind = WatchSchedule::Wake::Kind;

WatchSchedule::WatchSchedule(std::chrono::milliseconds period, std::chrono::milliseconds follow_up,
                             Time checked)
    : period_(period), follow_up_delay_(follow_up), due_(checked + period), follow_up_(checked + follow_up) {}

// A newer carrier-up replaces any pending event and restarts both the settle gate and the
// follow-up timer.
void WatchSchedule::link_up(std::uint64_t event, Time now) {
  link_event_ = event;
  link_not_before_ = now + kLinkSettle;
  follow_up_ = now + follow_up_delay_;
}

void WatchSchedule::other_server(Ipv4Addr server) {
  if (!other_server_) other_server_ = server;
}

void WatchSchedule::end() { ended_ = true; }

WatchSchedule::Step WatchSchedule::step(Time now) {
  // A default Wake has kind Ended.
  if (ended_) return {Wake{}, now};
  // other_server_ is never cleared, so every later step repeats this wake.
  if (other_server_) return {Wake{Kind::OtherServer, 0, *other_server_}, now};
  if (link_event_ && now >= link_not_before_) {
    // The exchange clears the pending event, so each link event is handed out once.
    const std::uint64_t event = *std::exchange(link_event_, std::nullopt);
    due_ = now + period_;
    return {Wake{Kind::LinkUp, event, {}}, now};
  }
  // Periods count from the start of a probe, so one begins every period.
  const bool follow_up_due = follow_up_ && now >= *follow_up_;
  if (follow_up_due || now >= due_) {
    // A probe given for the follow-up also restarts the period.
    if (follow_up_due) follow_up_.reset();
    due_ = now + period_;
    return {Wake{Kind::Due, 0, {}}, now};
  }
  Time next = due_;
  // Only a pending link event or follow-up can bring the next time before due_.
  if (link_event_) next = std::min(next, link_not_before_);
  if (follow_up_) next = std::min(next, *follow_up_);
  return {std::nullopt, next};
}

void WatchSchedule::probed(const Wake& wake, bool heard_no_server, Time now) {
  // A new event is queued only when there is no pending one, so a newer carrier-up that arrived
  // during the probe keeps its own event.
  if (wake.kind == Kind::LinkUp && !heard_no_server && !link_event_) {
    link_event_ = wake.link_event;
    link_not_before_ = now + kLinkRetryPause;
  }
}

}  // namespace zantry
