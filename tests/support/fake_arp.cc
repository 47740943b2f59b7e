/*
 * Implements the fake ARP channel over a State shared with the test, under one mutex and condition
 * variable. A send records the request and, for a listed device, queues its reply. A receive
 * counts itself, waits out any hold, then takes the oldest queued packet. Every change notifies,
 * so each waiter rechecks its condition.
 */
#include "tests/support/fake_arp.h"

namespace zantry::testing {

void FakeArp::State::add_device(Ipv4Addr ip, MacAddr device) {
  std::lock_guard l(mu);
  devices[ip] = device;
}

void FakeArp::State::push(const ArpPacket& packet) {
  {
    std::lock_guard l(mu);
    incoming.push_back(packet);
  }
  changed.notify_all();
}

void FakeArp::State::hold(bool on) {
  {
    std::lock_guard l(mu);
    held = on;
  }
  changed.notify_all();
}

std::vector<Ipv4Addr> FakeArp::State::requests() {
  std::lock_guard l(mu);
  return asked;
}

std::vector<std::chrono::steady_clock::time_point> FakeArp::State::request_times() {
  std::lock_guard l(mu);
  return asked_at;
}

bool FakeArp::State::came_around(std::chrono::milliseconds limit) {
  std::unique_lock l(mu);
  // Waits for two more receives, not one: a receive already waiting began before the call. From
  // receives at 5, it returns once 7 have begun.
  const std::uint64_t target = receives + 2;
  return changed.wait_for(l, limit, [&] { return receives >= target; });
}

MacAddr FakeArp::local_mac() const {
  std::lock_guard l(state_->mu);
  return state_->mac;
}

std::expected<void, platform::SocketError> FakeArp::send_request(Ipv4Addr sender_ip, Ipv4Addr target) {
  {
    std::lock_guard l(state_->mu);
    state_->asked.push_back(target);
    state_->senders.push_back(sender_ip);
    state_->asked_at.push_back(std::chrono::steady_clock::now());
    if (auto it = state_->devices.find(target); it != state_->devices.end()) {
      // A known target answers at once; the reply is queued for the next receive.
      state_->incoming.push_back(ArpPacket{ArpPacket::kReply, it->second, target, state_->mac, sender_ip});
    }
  }
  state_->changed.notify_all();
  return {};
}

std::expected<std::optional<ArpPacket>, platform::SocketError> FakeArp::receive(
    std::chrono::milliseconds timeout) {
  std::unique_lock l(state_->mu);
  // The receive is counted and notified before any wait, so came_around sees it begin even while
  // the fake is held.
  ++state_->receives;
  state_->changed.notify_all();
  state_->changed.wait(l, [&] { return !state_->held; });
  // The time-out starts only after a hold is released, so a held receive never times out early.
  if (!state_->changed.wait_for(l, timeout, [&] { return !state_->incoming.empty(); })) return std::nullopt;
  ArpPacket packet = state_->incoming.front();
  state_->incoming.pop_front();
  return packet;
}

}  // namespace zantry::testing
