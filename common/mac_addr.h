// A six-byte hardware address in wire order, with its one reader and one writer.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantry {

struct MacAddr {
  std::array<std::uint8_t, 6> bytes{};

  friend constexpr bool operator==(const MacAddr&, const MacAddr&) = default;
  friend constexpr auto operator<=>(const MacAddr&, const MacAddr&) = default;
};

// Six groups split at ":" or "-" (mixed allowed, text not trimmed); each group is one
// or more hex digits after an optional leading "+", any leading zeros, value <= FF.
// Anything else gives nothing.
std::optional<MacAddr> parse_mac(std::string_view text);

// Six upper-case two-digit groups joined by ":", e.g. "0A:1B:2C:3D:4E:5F".
std::string format_mac(const MacAddr& mac);

}  // namespace zantry

template <>
struct std::hash<zantry::MacAddr> {
  std::size_t operator()(const zantry::MacAddr& m) const noexcept {
    std::size_t h = 0;
    for (auto b : m.bytes) h = h * 131 + b;
    return h;
  }
};
