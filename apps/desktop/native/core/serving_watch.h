// The ear the core keeps on the cable while the server serves. One watch per run of
// the server, with a thread of its own: when the server reports a new link it probes
// once the link has settled (the server answers nothing meanwhile) and lets the server
// answer again if no other server was heard; every serving_probe_period, and once
// link_follow_up after each link event and after Start, it probes while the server
// answers on. Each probe asks by ARP beside it whether another device uses the server
// address. When the server reports a DHCPREQUEST naming another server, a probe hears
// one, or a device answers for the server address, it stops serving as a server that
// gave up, with the block remembered for the cable (stop_for_other_server,
// stop_for_address_in_use). A skipped probe proves nothing either way. With the
// simulation switch set, nothing it hears stops serving.
//
// The thread never holds `inner` while it listens; it takes `inner` to act on what it
// heard, and then acts only while its watch is still AppStateInner::serving_watch and
// the server runs. The server thread's reports only wake the watch; end() (under
// `inner`, from stop_serving) makes the thread leave at its next wake-up, and a probe
// under way is waited out without the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/ipv4.h"
#include "components/dhcp/dhcp_server.h"

namespace zantry {

struct AppState;
struct AppStateInner;
struct CoreSeams;

class ServingWatch {
 public:
  // What woke the watch's thread.
  struct Wake {
    enum class Kind { Ended, OtherServer, LinkUp, Due } kind = Kind::Ended;
    std::uint64_t link_event = 0;  // LinkUp: the server's event to resume
    Ipv4Addr server;               // OtherServer: the server the REQUEST named
  };

  // Probes every `period`, and once more `follow_up` after each link event and after
  // Start's check began at `checked` (its carrier came up before that).
  ServingWatch(std::chrono::milliseconds period, std::chrono::milliseconds follow_up,
               std::chrono::steady_clock::time_point checked = std::chrono::steady_clock::now())
      : period_(period),
        follow_up_delay_(follow_up),
        due_(checked + period),
        follow_up_(checked + follow_up) {}

  // The server's reports into `watch`; they keep it alive.
  static DhcpServer::CableReports reports_to(const std::shared_ptr<ServingWatch>& watch);

  // The run is over; safe from any thread, any number of times.
  void end();

  // The watch's thread: waits for the next thing to do. A REQUEST naming another server
  // comes first, then a link event, then a probe that is due (the follow-up of a link
  // event, or a period after the last probe).
  Wake next();
  // True the first time only: the one log line of an ARP check that could not ask is
  // said once a run (Start's check says it first when it could not).
  bool first_unchecked_address();

  // The watch's thread, after a probe: a link event whose probe could not listen is
  // taken up again after a pause. (The next periodic probe is a period after this one
  // began.)
  void probed(const Wake& wake, bool heard_nothing);

 private:
  void link_up(std::uint64_t event);
  void other_server(Ipv4Addr server);

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::chrono::milliseconds period_;
  const std::chrono::milliseconds follow_up_delay_;
  std::chrono::steady_clock::time_point due_;
  // The probe after a carrier-up, once its port may forward.
  std::optional<std::chrono::steady_clock::time_point> follow_up_;
  std::optional<std::uint64_t> link_event_;
  std::optional<std::chrono::steady_clock::time_point> link_not_before_;
  std::optional<Ipv4Addr> other_server_;
  bool ended_ = false;
  bool unchecked_said_ = false;
};

// Before the server starts: a new watch, its reports handed to the server; its periods
// and the follow-up count from `checked`, when Start's check began. After it has
// started: the watch's thread (the caller keeps the watch in inner.serving_watch). The
// only failure is a thread that cannot start, "failed to spawn thread"; the caller then
// stops serving.
std::shared_ptr<ServingWatch> new_serving_watch(AppStateInner& inner, const CoreSeams& seams,
                                                std::chrono::steady_clock::time_point checked);
[[nodiscard]] std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>& state,
                                                                   const CoreSeams& seams,
                                                                   AppStateInner& inner,
                                                                   std::shared_ptr<ServingWatch> watch);

}  // namespace zantry
