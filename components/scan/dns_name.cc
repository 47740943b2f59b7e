/*
 * Decodes one DNS name at an offset into dotted text, following compression pointers, and reports
 * where the caller's parsing should continue.
 */
#include "components/scan/dns_name.h"

#include "common/text.h"

namespace zantry {

std::optional<DnsName> read_dns_name(std::span<const std::uint8_t> message, std::size_t offset) {
  const std::size_t len = message.size();
  std::size_t pos = offset;
  // Set at the first pointer only, because the name's encoding at the starting offset ends right
  // after that two-byte pointer, not where the jump lands.
  std::optional<std::size_t> after_pointer;
  int pointers = 0;
  std::string name;
  bool first_label = true;
  for (;;) {
    if (pos >= len) return std::nullopt;
    const std::uint8_t b = message[pos];
    if (b == 0) return DnsName{std::move(name), after_pointer.value_or(pos + 1)};
    if (b >= 0xC0) {
      if (pos + 1 >= len) return std::nullopt;
      if (!after_pointer) after_pointer = pos + 2;
      if (++pointers > kMaxDnsPointers) return std::nullopt;
      // Fourteen-bit offset. For example 0xC0 0x0C gives 0 * 256 + 12 = 12.
      const std::size_t target = (std::size_t{b} & 0x3F) * 256 + message[pos + 1];
      if (target >= pos) return std::nullopt;  // only backwards, so loops cannot form
      pos = target;
      continue;
    }
    // 1..0xBF: a label of that many bytes.
    if (pos + 1 + b > len) return std::nullopt;
    if (!first_label) name += '.';
    first_label = false;
    name += lossy_utf8(message.subspan(pos + 1, b));
    pos += 1 + b;
  }
}

}  // namespace zantry
