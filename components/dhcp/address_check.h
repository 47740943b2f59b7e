// Asks the cable whether a device holds an address, for the DHCP server before it
// offers one (RFC 2131 4.4.1 says a server should; RFC 5227 gives the ARP form): one ARP
// request, then up to kWait for a device to answer for the address. Any number of checks
// wait at once, on one thread of the check's own ("zantry-arp"), so no check waits
// behind another and the server thread never waits for one.
//
// Requests have a budget, so a flood of new clients cannot flood the cable: at most
// kRequestsPerSecond leave in any second. A check that finds it spent waits in line up
// to kBudgetWait for its turn; one that does not get it, or finds kMaxQueued ahead of
// it, is answered as never asked.
//
// ask() may be called from any thread and sends its request on that thread; answers run
// on the check's thread, one at a time, never under the check's own lock (an answer may
// ask again). Destroying the check stops its thread within kPoll and drops the checks
// still waiting, unanswered.
//
// What has run out is decided by the given clock (the server's); the thread waits on the
// cable in real time, at most kPoll at once, so a clock that jumps is followed within kPoll.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/arp_socket.h"

namespace zantry {

class AddressCheck {
 public:
  static constexpr std::chrono::milliseconds kWait{500};
  // The longest the thread waits on the cable before it looks for a stop.
  static constexpr std::chrono::milliseconds kPoll{100};
  static constexpr std::size_t kRequestsPerSecond = 50;
  static constexpr std::chrono::milliseconds kBudgetWait{500};
  static constexpr std::size_t kMaxQueued = 64;

  // The cable's word on an address.
  struct Heard {
    bool asked = true;              // false: the budget stayed spent, no request left
    std::optional<MacAddr> holder;  // the device that answered; none when no other did in time
  };
  using Answer = std::function<void(Heard heard)>;
  using Clock = std::chrono::steady_clock::time_point (*)();
  // Diagnostics ("[dhcp] ..."), on the check's thread.
  using LogSink = std::function<void(std::string_view line)>;

  // Asks from `sender_ip` (the server's own address) by `arp`. Throws what std::thread
  // throws when its thread cannot start.
  AddressCheck(std::unique_ptr<platform::ArpChannel> arp, Ipv4Addr sender_ip, Clock clock, LogSink log);
  AddressCheck(const AddressCheck&) = delete;
  AddressCheck& operator=(const AddressCheck&) = delete;
  ~AddressCheck();

  // Sends one request for `ip`. `answer` gets the sender of the first ARP packet from
  // the cable that claims `ip` (a reply, or a request or announcement sent from it) from
  // a device other than `client` and this interface, or nothing after kWait. A request
  // that cannot be sent waits out its time like one nobody answers.
  void ask(Ipv4Addr ip, const MacAddr& client, Answer answer);
  // From now on the device's ARP packets answer no check (a proxy claims every address).
  void ignore(const MacAddr& device);

 private:
  struct Waiting {
    Ipv4Addr ip;
    MacAddr client;
    std::chrono::steady_clock::time_point until;
    Answer answer;
  };

  void run();
  void listen_once();
  // Sends the checks in line while the budget allows, holding `send_mu_` throughout.
  void send_queued(std::unique_lock<std::mutex> send_lock);

  std::unique_ptr<platform::ArpChannel> arp_;
  const Ipv4Addr sender_ip_;
  const MacAddr own_mac_;
  const Clock clock_;
  LogSink log_;
  std::mutex mu_;
  std::deque<Waiting> waiting_;                             // by deadline: every check waits as long
  std::deque<Waiting> queued_;                              // in line for the budget, `until` their give-up
  std::vector<Answer> unasked_;                             // found the line full: answered by the thread
  std::deque<std::chrono::steady_clock::time_point> sent_;  // after each send, the last second's
  std::vector<MacAddr> ignored_;
  std::mutex send_mu_;  // one sender at a time, so each send's stamp keeps the budget
  bool stopping_ = false;
  bool failing_ = false;  // the last receive failed: logged once a run of failures
  std::thread thread_;    // last: starts once the rest is ready
};

}  // namespace zantry
