// Not for callers outside the component: the steps of handle_datagram, exposed for its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dhcp_message.h"
#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/lease_table.h"
#include "components/dhcp/packet_handler.h"

namespace zantry {

std::optional<DhcpReply> handle_packet(LeaseTable& leases, const PoolConfig& pool,
                                       std::span<const std::uint8_t> bytes, LeaseInstant now);

// The client's hardware address: the first six bytes of chaddr, when hlen is 6..16 and
// those bytes are not all zero.
std::optional<MacAddr> client_mac(const DhcpMessage& request);

std::optional<Ipv4Addr> requested_ip(const DhcpMessage& request);        // option 50
std::optional<std::string> client_hostname(const DhcpMessage& request);  // option 12
std::optional<Ipv4Addr> server_identifier(const DhcpMessage& request);   // option 54

// A BOOTREPLY to `request` with the given yiaddr and no options: htype, hlen, xid,
// flags, giaddr and the first hlen bytes of chaddr copied, everything else zero.
DhcpMessage reply_base(const DhcpMessage& request, Ipv4Addr yiaddr);

// Options 53 (`type`), 54, 1, 51, and 3 and 6 when the pool has them.
void add_reply_options(DhcpMessage& reply, const PoolConfig& pool, DhcpMessageType type);

// The wire bytes, or nothing when the message cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode_reply(const DhcpMessage& reply);

}  // namespace zantry
