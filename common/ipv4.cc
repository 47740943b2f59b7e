/*
 * Converts Ipv4Addr to and from dotted-quad text. Parsing walks the string once, octet by octet,
 * and refuses any stray character, missing dot or leftover text.
 */
#include "common/ipv4.h"

#include <fmt/format.h>

namespace zantry {

std::string Ipv4Addr::to_string() const {
  return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

std::optional<Ipv4Addr> parse_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  Ipv4Addr out;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t start = pos;
    unsigned value = 0;
    // At most three digits are read per octet. So "1234.0.0.1" stops after "123" and fails on the
    // missing dot, and a last octet of "1234" fails the end check.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    std::size_t digits = pos - start;
    if (digits == 0 || value > 255) return std::nullopt;
    // "0" alone passes, but "01" has two digits and a leading zero, so it is refused.
    if (digits > 1 && text[start] == '0') return std::nullopt;
    out.octets[i] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

}  // namespace zantry
