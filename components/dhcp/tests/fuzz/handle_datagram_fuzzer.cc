// Packet handling over one lease table: the input is a run of datagrams, each a
// two-byte length and its bytes, handled in turn with the clock moving on, so offers,
// bindings, expiry and a full pool all get reached. The length's top bit asks the cable
// before new offers; a check then answers at once, the datagram's last byte saying
// whether a device holds the address. Every answer must decode.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "common/dhcp_message.h"
#include "components/dhcp/lease_table.h"
#include "components/dhcp/packet_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  zantry::PoolConfig pool;
  pool.interface_name = "eth1";
  pool.range_end = zantry::Ipv4Addr{192, 168, 99, 13};  // four addresses: the pool fills up
  pool.lease_time_secs = 30;
  const zantry::MacAddr ignored{{0x02, 0x11, 0x22, 0x33, 0x44, 0x66}};
  const zantry::MacAddr device{{0x02, 0x11, 0x22, 0x33, 0x44, 0x77}};
  zantry::LeaseTable leases;
  zantry::LeaseInstant now{};
  std::span<const std::uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const bool ask_cable = (rest[0] & 0x80) != 0;
    const std::size_t len = std::min<std::size_t>(((rest[0] << 8) | rest[1]) & 0x7FF, rest.size() - 2);
    const auto datagram = rest.subspan(2, len);
    rest = rest.subspan(2 + len);
    // The datagram's first byte, when there is one, moves the clock by up to 127 s.
    if (!datagram.empty()) now += std::chrono::seconds(datagram[0] % 128);
    const auto answer =
        zantry::handle_datagram(leases, pool, datagram, std::span(&ignored, 1), now,
                                ask_cable ? zantry::NewOffers::AskCableFirst : zantry::NewOffers::AtOnce);
    const auto* reply = std::get_if<zantry::DhcpReply>(&answer);
    if (reply && !zantry::decode_dhcp_message(reply->bytes)) std::abort();
    if (const auto* pending = std::get_if<zantry::PendingOffer>(&answer)) {
      if (!ask_cable || pending->ip < pool.range_start || pending->ip > pool.range_end) std::abort();
      const bool held = (datagram.back() & 1) != 0;
      const bool applied = held ? leases.hold_for_device(pending->client, pending->ip, device, now)
                                : leases.confirm_offer(pending->client, pending->ip, now);
      if (!applied) std::abort();
    }
    for (const auto& lease : leases.active_leases(now)) {
      if (lease.ip < pool.range_start || lease.ip > pool.range_end || lease.ip == pool.server_ip)
        std::abort();
    }
  }
  return 0;
}
