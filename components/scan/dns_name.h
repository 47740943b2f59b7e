// Reader of a DNS name inside a received message (labels and compression pointers).
//
// Pure; safe on any bytes: pointers must lead strictly backwards and at most 20 are
// followed, so decoding always ends within the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zantry {

inline constexpr int kMaxDnsPointers = 20;

struct DnsName {
  std::string name;  // labels joined by "."; empty for the root. Labels decoded lossily as UTF-8.
  std::size_t next;  // offset just after the name's encoding at the starting offset
};

// The name at `offset` of `message`; nothing when it runs past the end, a pointer does
// not lead backwards, or more than 20 pointers are needed.
std::optional<DnsName> read_dns_name(std::span<const std::uint8_t> message, std::size_t offset);

}  // namespace zantry
