// Not for callers outside common/: the codec's option table and sizes, exposed for its tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/dhcp_message.h"

namespace zantry {

enum class DhcpOptionShape {
  Ip,      // exactly 4 bytes
  IpList,  // a non-zero multiple of 4 bytes
  U32,     // exactly 4 bytes, network order
  U8,      // exactly 1 byte
  Text,    // any length
  Bytes,   // any length
};

struct DhcpOptionInfo {
  std::uint8_t code;
  std::string_view name;
  DhcpOptionShape shape;
  bool length_refuses_message = false;  // a wrong length makes the message undecodable
};

// The options this system reads or writes, in code order.
inline constexpr std::array<DhcpOptionInfo, 10> kDhcpOptions{{
    {dhcp_option::kSubnetMask, "subnet mask", DhcpOptionShape::Ip},
    {dhcp_option::kRouter, "router", DhcpOptionShape::IpList},
    {dhcp_option::kDomainNameServers, "domain name servers", DhcpOptionShape::IpList},
    {dhcp_option::kHostName, "host name", DhcpOptionShape::Text},
    {dhcp_option::kRequestedIp, "requested IP address", DhcpOptionShape::Ip, true},
    {dhcp_option::kLeaseTime, "IP address lease time", DhcpOptionShape::U32},
    {dhcp_option::kMessageType, "DHCP message type", DhcpOptionShape::U8, true},
    {dhcp_option::kServerId, "server identifier", DhcpOptionShape::Ip, true},
    {dhcp_option::kParameterRequestList, "parameter request list", DhcpOptionShape::Bytes},
    {dhcp_option::kClientId, "client identifier", DhcpOptionShape::Bytes},
}};

constexpr const DhcpOptionInfo* find_dhcp_option(std::uint8_t code) {
  for (const auto& info : kDhcpOptions) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

inline constexpr std::size_t kDhcpHeaderSize = 236;
inline constexpr std::size_t kDhcpMinSize = kDhcpHeaderSize + 4;

}  // namespace zantry
