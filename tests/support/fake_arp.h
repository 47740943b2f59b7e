// The stand-in for platform::ArpChannel. Devices the test puts on the cable answer the
// requests for their addresses at once; a test may push packets of its own, and may
// hold every receive (a cable that keeps the check waiting) until it lets go. Every
// request sent is recorded, and every receive begun counted, so a test can tell when the
// code under test has made a round since.
//
// The test keeps the State while the code under test owns the channel; every field is
// guarded by `mu` (the helpers lock it). One thread may send while another receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/arp_socket.h"

namespace zantry::testing {

class FakeArp final : public platform::ArpChannel {
 public:
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    MacAddr mac{{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01}};  // the interface's own
    std::map<Ipv4Addr, MacAddr> devices;                // each answers for its address
    std::deque<ArpPacket> incoming;
    std::vector<Ipv4Addr> asked;                                  // the target of every request, in order
    std::vector<Ipv4Addr> senders;                                // the sender address of every request
    std::vector<std::chrono::steady_clock::time_point> asked_at;  // when each was sent
    bool held = false;
    std::uint64_t receives = 0;  // receive calls begun

    void add_device(Ipv4Addr ip, MacAddr device);
    void push(const ArpPacket& packet);
    // While held, every receive waits, whatever its time-out, until released.
    void hold(bool on);
    std::vector<Ipv4Addr> requests();
    std::vector<std::chrono::steady_clock::time_point> request_times();
    // Returns once a receive has begun after one that began after the call: whatever the
    // receiving thread does between two receives, it has done once since. False when that
    // takes longer than `limit`.
    bool came_around(std::chrono::milliseconds limit = std::chrono::seconds(30));
  };

  explicit FakeArp(std::shared_ptr<State> state) : state_(std::move(state)) {}

  MacAddr local_mac() const override;
  std::expected<void, platform::SocketError> send_request(Ipv4Addr sender_ip, Ipv4Addr target) override;
  std::expected<std::optional<ArpPacket>, platform::SocketError> receive(
      std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zantry::testing
