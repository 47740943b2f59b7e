/*
 * Encodes and decodes the 28-byte ARP body for Ethernet and IPv4: hardware type 1, protocol
 * 0x0800, address lengths 6 and 4, then operation, sender MAC and IP and target MAC and IP, with
 * 16- and 32-bit fields big-endian.
 */
#include "common/arp_packet.h"

#include <algorithm>

#include "common/byte_order.h"

namespace zantry {
namespace {

constexpr std::uint16_t kHardwareEthernet = 1;
constexpr std::uint16_t kProtocolIpv4 = 0x0800;
constexpr std::size_t kArpLength = 28;

void put_mac(std::vector<std::uint8_t>& out, const MacAddr& mac) {
  out.insert(out.end(), mac.bytes.begin(), mac.bytes.end());
}

MacAddr read_mac(const std::uint8_t* p) {
  MacAddr mac;
  std::copy_n(p, 6, mac.bytes.begin());
  return mac;
}

}  // namespace

std::vector<std::uint8_t> encode_arp_packet(const ArpPacket& packet) {
  std::vector<std::uint8_t> out;
  out.reserve(kArpLength);
  put_be16(out, kHardwareEthernet);
  put_be16(out, kProtocolIpv4);
  out.push_back(6);
  out.push_back(4);
  put_be16(out, packet.operation);
  put_mac(out, packet.sender_mac);
  put_be32(out, packet.sender_ip.to_u32());
  put_mac(out, packet.target_mac);
  put_be32(out, packet.target_ip.to_u32());
  return out;
}

std::optional<ArpPacket> decode_arp_packet(std::span<const std::uint8_t> bytes) {
  // Checking the length first keeps every fixed offset read below inside the bytes; bytes past 28
  // are ignored.
  if (bytes.size() < kArpLength) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  // Other hardware or protocol types, or other address lengths, are refused.
  if (read_be16(p) != kHardwareEthernet || read_be16(p + 2) != kProtocolIpv4 || p[4] != 6 || p[5] != 4) {
    return std::nullopt;
  }
  ArpPacket packet;
  packet.operation = read_be16(p + 6);
  // Only request (1) and reply (2) are accepted.
  if (packet.operation != ArpPacket::kRequest && packet.operation != ArpPacket::kReply) return std::nullopt;
  // Fields sit at fixed offsets: sender MAC 8, sender IP 14, target MAC 18, target IP 24.
  packet.sender_mac = read_mac(p + 8);
  packet.sender_ip = Ipv4Addr::from_u32(read_be32(p + 14));
  packet.target_mac = read_mac(p + 18);
  packet.target_ip = Ipv4Addr::from_u32(read_be32(p + 24));
  return packet;
}

}  // namespace zantry
