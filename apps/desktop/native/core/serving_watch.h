// The ear the core keeps on the cable while the server serves. One watch per run of
// the server, with a thread of its own: when the server reports a new link it probes
// once the link has settled (the server answers nothing meanwhile) and lets the server
// answer again if no other server was heard; every serving_probe_period, and once
// link_follow_up after each link event and after Start, it probes while the server
// answers on (the timing: watch_schedule.h, on the core's steady clock). Each probe
// listens kServingProbeTimeout and asks by ARP beside it whether another device uses
// the server address. When the server reports a DHCPREQUEST naming another server, a
// probe hears one, or a device answers for the server address, it stops serving as a
// server that gave up, with the block remembered for the cable (stop_for_other_server,
// stop_for_address_in_use). A skipped probe proves nothing either way. With the
// simulation switch set, nothing it hears stops serving.
//
// Each probe is a listen_on_cable (cable_listen.h): the thread never holds `inner` while
// it listens, and acts on what it heard only while its watch is still
// AppStateInner::serving_watch and the server runs. The server thread's reports only
// wake the watch; end() (under `inner`, from stop_serving) makes the thread leave at its
// next wake-up, and a probe under way is waited out without the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "apps/desktop/native/core/watch_schedule.h"
#include "common/ipv4.h"
#include "components/dhcp/dhcp_server.h"

namespace zantry {

struct AppState;
struct AppStateInner;
struct CoreSeams;
class ServingWatch;

// Before the server starts: a new watch, its reports handed to the server; its periods
// and the follow-up count from `checked`, when Start's check began on the core's steady
// clock. After it has started: the watch's thread (the caller keeps the watch in
// inner.serving_watch), which probes the pool's interface and server address as they
// are now (the pool does not change while the server runs). The only failure is a thread that cannot start,
// "failed to spawn thread"; the caller then stops serving.
std::shared_ptr<ServingWatch> new_serving_watch(AppStateInner& inner, const CoreSeams& seams,
                                                std::chrono::steady_clock::time_point checked);
[[nodiscard]] std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>& state,
                                                                   const CoreSeams& seams,
                                                                   AppStateInner& inner,
                                                                   std::shared_ptr<ServingWatch> watch);

class ServingWatch {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Probes every `period`, and once more `follow_up` after each link event and after
  // `checked`, all read on `clock`.
  ServingWatch(std::chrono::milliseconds period, std::chrono::milliseconds follow_up, Clock clock,
               std::chrono::steady_clock::time_point checked);
  ServingWatch(const ServingWatch&) = delete;
  ServingWatch& operator=(const ServingWatch&) = delete;

  // The server's reports into `watch`; they keep it alive.
  static DhcpServer::CableReports reports_to(const std::shared_ptr<ServingWatch>& watch);

  // The run is over; safe from any thread, any number of times.
  void end();

  // True the first time only: the one log line of an ARP check that could not ask is
  // said once a run (Start's check says it first when it could not).
  bool first_unchecked_address();

 private:
  friend std::expected<void, std::string> start_serving_watch(const std::shared_ptr<AppState>&,
                                                              const CoreSeams&, AppStateInner&,
                                                              std::shared_ptr<ServingWatch>);
  using Wake = WatchSchedule::Wake;

  // The watch's thread: probes until the run ends or a finding stops serving.
  void run(AppState& state, const CoreSeams& seams, const std::string& interface_name, Ipv4Addr server_ip);
  // Waits for what the schedule says is due.
  Wake next();
  void probed(const Wake& wake, bool heard_no_server);
  void link_up(std::uint64_t event);
  void other_server(Ipv4Addr server);

  std::mutex mutex_;
  std::condition_variable wake_;
  const Clock clock_;
  WatchSchedule schedule_;
  bool unchecked_said_ = false;
};

}  // namespace zantry
