// When the serving watch (serving_watch.h) probes the cable, as a pure step over the
// core's steady clock: what is due at a moment, and else when the next thing falls due.
// The watch's thread asks it under the watch's own lock; it reads no clock itself.
//
// The rules: a REQUEST naming another server comes first, then a link event once the
// link has settled (kLinkSettle after the carrier-up), then a probe that is due: the
// follow-up (`follow_up` after Start's check began, and after each carrier-up), or a
// period after the last probe began. A link event whose probe could not listen is taken
// up again after kLinkRetryPause.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/ipv4.h"

namespace zantry {

// The kernel reports a carrier at once but lets the link send only a moment later (up
// to a second): a DISCOVER sent at the carrier-up is lost, and the probe would hear
// nothing. The gate stays shut while the link settles.
inline constexpr std::chrono::seconds kLinkSettle{1};
// A probe after a link event that could not listen (the interface not back yet, say)
// is tried again after this; the server answers nothing meanwhile.
inline constexpr std::chrono::seconds kLinkRetryPause{1};

class WatchSchedule {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // What the watch is to do.
  struct Wake {
    enum class Kind { Ended, OtherServer, LinkUp, Due } kind = Kind::Ended;
    std::uint64_t link_event = 0;  // LinkUp: the server's event to resume
    Ipv4Addr server;               // OtherServer: the server the REQUEST named
  };
  // A wake that is due, or none until `next`.
  struct Step {
    std::optional<Wake> wake;
    Time next;
  };

  // Probes every `period`, and once more `follow_up` after `checked`, when Start's check
  // began (the carrier came up before that).
  WatchSchedule(std::chrono::milliseconds period, std::chrono::milliseconds follow_up, Time checked);

  // The server's reports: a carrier-up at `now` (its event to resume), a REQUEST naming
  // `server` (the first one counts), the end of the run.
  void link_up(std::uint64_t event, Time now);
  void other_server(Ipv4Addr server);
  void end();

  // What is due at `now`, taken: a probe given counts as begun at `now`, so the next
  // periodic one is a period later. Nothing due: when to ask again.
  Step step(Time now);
  // After the probe of `wake`, ended at `now`: a link event whose probe heard nothing
  // that counts (heard_no_server false) is taken up again after kLinkRetryPause.
  void probed(const Wake& wake, bool heard_no_server, Time now);

 private:
  std::chrono::milliseconds period_;
  std::chrono::milliseconds follow_up_delay_;
  Time due_;
  // The probe after a carrier-up, once its port may forward.
  std::optional<Time> follow_up_;
  std::optional<std::uint64_t> link_event_;
  Time link_not_before_{};  // with link_event_
  std::optional<Ipv4Addr> other_server_;
  bool ended_ = false;
};

}  // namespace zantry
