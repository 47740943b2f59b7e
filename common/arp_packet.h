// ARP packets for Ethernet and IPv4 (RFC 826), and the pure codec between a packet and
// its bytes (the Ethernet header left to the socket). No sockets, clocks or globals;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"

namespace zantry {

// An Ethernet/IPv4 ARP packet's addresses.
struct ArpPacket {
  static constexpr std::uint16_t kRequest = 1;
  static constexpr std::uint16_t kReply = 2;

  std::uint16_t operation = kRequest;
  MacAddr sender_mac;
  Ipv4Addr sender_ip;
  MacAddr target_mac;
  Ipv4Addr target_ip;

  friend bool operator==(const ArpPacket&, const ArpPacket&) = default;
};

// The 28 bytes of an ARP packet for Ethernet and IPv4.
std::vector<std::uint8_t> encode_arp_packet(const ArpPacket& packet);
// Nothing for bytes that are not an Ethernet/IPv4 request or reply (trailing padding
// is allowed).
std::optional<ArpPacket> decode_arp_packet(std::span<const std::uint8_t> bytes);

}  // namespace zantry
