// DHCP packet handling: one received datagram in, at most one reply out. The only
// place that knows which requests are answered, which lease-table operation each one
// triggers, what a reply carries and where it goes.
//
// Runs on the server thread with the lease table's mutex held by the caller; keeps no
// state between calls. Every failure is silence towards the client, except a failed
// DHCPREQUEST, which gets a DHCPNAK.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/dhcp_message.h"
#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/lease_table.h"

namespace zantry {

struct DhcpReply {
  std::vector<std::uint8_t> bytes;
  // The client address to send to; none means the pool's broadcast address.
  std::optional<Ipv4Addr> destination;
};

// A DISCOVER whose address waits for the cable: the address is held for the client
// (a Checking entry) and no OFFER goes out until the cable is asked whether another
// device answers for it.
struct PendingOffer {
  MacAddr client;
  Ipv4Addr ip;

  friend bool operator==(const PendingOffer&, const PendingOffer&) = default;
};

// What the handler makes of a datagram: a reply to send, an OFFER that asks the cable
// first, or nothing.
using PacketAnswer = std::variant<std::monostate, DhcpReply, PendingOffer>;

// Whether an OFFER of an address that is not already the client's waits for the cable.
enum class NewOffers { AtOnce, AskCableFirst };

// Drops requests from an ignored client hardware address, then handle_packet. With
// AskCableFirst, a DISCOVER of an address that is not already the client's gets a
// PendingOffer instead of its OFFER.
PacketAnswer handle_datagram(LeaseTable& leases, const PoolConfig& pool, std::span<const std::uint8_t> bytes,
                             std::span<const MacAddr> ignored_macs, LeaseInstant now,
                             NewOffers offers = NewOffers::AtOnce);

// handle_datagram of a request already decoded, so the server decodes each datagram once.
PacketAnswer handle_request(LeaseTable& leases, const PoolConfig& pool, const DhcpMessage& request,
                            std::span<const MacAddr> ignored_macs, LeaseInstant now,
                            NewOffers offers = NewOffers::AtOnce);

// The server a DHCPREQUEST names in option 54 when that is a unicast host address other
// than `server_ip`: its client chose that server's offer (a client names a server only
// when it answers an offer), so that server answers on the cable. Nothing for any other
// message, and nothing for 0.0.0.0, 255.255.255.255, 127/8, 224/4 or 240/4, which no
// server answers from.
std::optional<Ipv4Addr> other_server_chosen(const DhcpMessage& request, Ipv4Addr server_ip);

}  // namespace zantry
