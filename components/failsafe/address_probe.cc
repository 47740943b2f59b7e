/*
 * Sends ARP probes for `address` at the offsets in kAddressProbeSends and listens on the channel
 * between them. It returns InUse at the first packet from the address whose hardware address is
 * not the interface's. It returns Free once the listen ends, and Skipped on a stop or a failed
 * send or receive.
 */
#include "components/failsafe/address_probe.h"

#include <algorithm>
#include <iterator>

namespace zantry {

AddressProbeResult probe_address_use(platform::ArpChannel& arp, Ipv4Addr address,
                                     std::chrono::milliseconds listen, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const MacAddr own = arp.local_mac();
  const auto start = Clock::now();
  const auto deadline = start + listen;
  std::size_t sent = 0;
  for (;;) {
    if (stop.stop_requested()) return {AddressUse::Skipped, std::nullopt, "stopped"};
    const auto now = Clock::now();
    // A send whose offset is not before the deadline never goes out: with a 1500 ms listen, only
    // the 0 ms and 1000 ms sends do, and the loop then only listens.
    if (sent < std::size(kAddressProbeSends) && start + kAddressProbeSends[sent] < deadline &&
        now >= start + kAddressProbeSends[sent]) {
      // Sender 0.0.0.0: a probe leaves no entry for our address in the other side's cache.
      if (auto r = arp.send_request(Ipv4Addr(), address); !r) {
        return {AddressUse::Skipped, std::nullopt, "send: " + platform::message(r.error())};
      }
      ++sent;
      continue;
    }
    if (now >= deadline) return {AddressUse::Free, std::nullopt, {}};
    auto wake = std::min(deadline, now + kAddressProbeWakeUp);
    if (sent < std::size(kAddressProbeSends)) wake = std::min(wake, start + kAddressProbeSends[sent]);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    // Rounding up keeps a 0.3 ms wait from becoming 0, and the 1 ms floor keeps the wait positive
    // when `wake` is already reached.
    auto got = arp.receive(std::max(wait, std::chrono::milliseconds(1)));
    if (!got) return {AddressUse::Skipped, std::nullopt, "receive: " + platform::message(got.error())};
    // An empty receive is a time-out; the loop goes round again to check the stop, the sends and
    // the deadline.
    if (*got && (*got)->sender_ip == address && (*got)->sender_mac != own) {
      return {AddressUse::InUse, (*got)->sender_mac, {}};
    }
  }
}

}  // namespace zantry
