// Whether the DHCP server's replies go out: read by the server thread before each
// datagram and by the thread of its checks before each offer that waited.
//
// A link event (the carrier came up, the interface came back) shuts the gate and gets
// the next number of the run, from 1; resume(event) opens it again only while no later
// event has come, so a check of the cable that began before the latest event never lets
// that event's link through. Beside the gate, what the server thread last saw of the
// link: whether the pool's name names the socket's interface, and whether that has a
// carrier. Open, with the link present and its carrier up, at construction.
//
// Any thread may call. The gate and the count change together under one mutex, held by
// nothing else; the reads take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zantry {

class AnswerGate {
 public:
  // Shuts the gate for a new link event; gives the event's number.
  std::uint64_t shut();
  // Opens the gate unless a link event came after `event`; gives whether it is open.
  bool resume(std::uint64_t event);
  // False from a link event to the resume of the latest one.
  bool open() const { return open_.load(); }

  // What the server thread saw at its last look.
  void see_link(bool present) { link_present_.store(present); }
  void see_carrier(bool up) { carrier_up_.store(up); }
  bool link_present() const { return link_present_.load(); }
  bool carrier_up() const { return carrier_up_.load(); }

  // Whether a reply may go out now: the gate open and the pool's name naming our link.
  bool answering() const { return open() && link_present(); }

 private:
  std::mutex mu_;
  std::atomic<bool> open_{true};
  std::uint64_t events_ = 0;  // under mu_
  std::atomic<bool> link_present_{true};
  std::atomic<bool> carrier_up_{true};
};

}  // namespace zantry
