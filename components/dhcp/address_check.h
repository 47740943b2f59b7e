// Asks the cable whether a device holds an address, for the DHCP server before it
// offers one (RFC 2131 4.4.1 says a server should; RFC 5227 gives the ARP form): one ARP
// request, then up to kWait for a device to answer for the address. Any number of checks
// wait at once, on one thread of the check's own ("zantry-arp"), so no check waits
// behind another and the server thread never waits for one.
//
// ask() may be called from any thread and sends its request on that thread; answers run
// on the check's thread, one at a time, never under the check's own lock (an answer may
// ask again). Destroying the check stops its thread within kPoll and drops the checks
// still waiting, unanswered.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/arp_socket.h"

namespace zantry {

class AddressCheck {
 public:
  static constexpr std::chrono::milliseconds kWait{500};
  // The longest the thread waits on the cable before it looks for a stop.
  static constexpr std::chrono::milliseconds kPoll{100};

  // The device that answered for the address; none when no other device did in time.
  using Answer = std::function<void(std::optional<MacAddr> holder)>;
  // Diagnostics ("[dhcp] ..."), on the check's thread.
  using LogSink = std::function<void(std::string_view line)>;

  // Asks from `sender_ip` (the server's own address) by `arp`. Throws what std::thread
  // throws when its thread cannot start.
  AddressCheck(std::unique_ptr<platform::ArpChannel> arp, Ipv4Addr sender_ip, LogSink log);
  AddressCheck(const AddressCheck&) = delete;
  AddressCheck& operator=(const AddressCheck&) = delete;
  ~AddressCheck();

  // Sends one request for `ip`. `answer` gets the sender of the first ARP packet from
  // the cable that claims `ip` (a reply, or a request or announcement sent from it) from
  // a device other than `client` and this interface, or nothing after kWait. A request
  // that cannot be sent waits out its time like one nobody answers.
  void ask(Ipv4Addr ip, const MacAddr& client, Answer answer);

 private:
  struct Waiting {
    Ipv4Addr ip;
    MacAddr client;
    std::chrono::steady_clock::time_point until;
    Answer answer;
  };

  void run();
  void listen_once();

  std::unique_ptr<platform::ArpChannel> arp_;
  const Ipv4Addr sender_ip_;
  const MacAddr own_mac_;
  LogSink log_;
  std::mutex mu_;
  std::deque<Waiting> waiting_;  // by deadline: every check waits as long
  bool stopping_ = false;
  bool failing_ = false;  // the last receive failed: logged once a run of failures
  std::thread thread_;    // last: starts once the rest is ready
};

}  // namespace zantry
