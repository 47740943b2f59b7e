/*
 * Parses and prints six-byte hardware addresses: parse_mac cuts the text at each ':' or '-' and
 * hands every piece to parse_group, which reads one byte of hex, and format_mac writes the fixed
 * upper-case colon form back.
 */
#include "common/mac_addr.h"

namespace zantry {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading zeros cost nothing, but the value is checked after every digit, so "0000FF" gives FF
// while "100" stops at 0x100.
std::optional<std::uint8_t> parse_group(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    int d = hex_value(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<MacAddr> parse_mac(std::string_view text) {
  MacAddr mac;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = text.find_first_of(":-", start);
    std::string_view piece = text.substr(start, sep == std::string_view::npos ? sep : sep - start);
    // This is checked before parsing, so a seventh group is refused even when it is valid hex; an
    // empty group, as in "a::b", fails in parse_group.
    if (count == mac.bytes.size()) return std::nullopt;
    auto value = parse_group(piece);
    if (!value) return std::nullopt;
    mac.bytes[count++] = *value;
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  if (count != mac.bytes.size()) return std::nullopt;
  return mac;
}

std::string format_mac(const MacAddr& mac) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Six groups of two digits and five colons.
  out.reserve(17);
  for (std::size_t i = 0; i < mac.bytes.size(); ++i) {
    if (i) out.push_back(':');
    out.push_back(kHex[mac.bytes[i] >> 4]);
    out.push_back(kHex[mac.bytes[i] & 0xF]);
  }
  return out;
}

}  // namespace zantry
