// Not for callers outside the component: handle_datagram without its ignore list, exposed for its tests.
#pragma once

#include <cstdint>
#include <span>

#include "common/pool_config.h"
#include "components/dhcp/lease_table.h"
#include "components/dhcp/packet_handler.h"

namespace zantry {

PacketAnswer handle_packet(LeaseTable& leases, const PoolConfig& pool, std::span<const std::uint8_t> bytes,
                           LeaseInstant now, NewOffers offers = NewOffers::AtOnce);

}  // namespace zantry
