// IPv4 addresses as four octets in network order, and their one strict text form.
//
// Wherever addresses are compared, sorted or counted, the octets are read as an
// unsigned 32-bit number with the first octet most significant.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantry {

struct Ipv4Addr {
  std::array<std::uint8_t, 4> octets{};

  constexpr Ipv4Addr() = default;
  constexpr Ipv4Addr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) : octets{a, b, c, d} {}

  static constexpr Ipv4Addr from_u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  }
  constexpr std::uint32_t to_u32() const {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
  }
  constexpr bool is_unspecified() const { return to_u32() == 0; }

  friend constexpr bool operator==(const Ipv4Addr&, const Ipv4Addr&) = default;
  friend constexpr std::strong_ordering operator<=>(const Ipv4Addr& a, const Ipv4Addr& b) {
    return a.to_u32() <=> b.to_u32();
  }

  // Dotted-quad text, e.g. "192.168.99.1".
  std::string to_string() const;
};

// Reads exactly four decimal numbers 0..255 joined by dots: no leading zeros, no
// blanks, no sign, at most 15 characters. The text is not trimmed here.
std::optional<Ipv4Addr> parse_ipv4(std::string_view text);

}  // namespace zantry

template <>
struct std::hash<zantry::Ipv4Addr> {
  std::size_t operator()(const zantry::Ipv4Addr& a) const noexcept { return a.to_u32(); }
};
