// The ARP codec on arbitrary bytes: decoding never reads past the input, and what
// decodes encodes to the input's first 28 bytes and decodes again unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/arp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto packet = zantry::decode_arp_packet(bytes);
  if (!packet) return 0;
  const auto encoded = zantry::encode_arp_packet(*packet);
  if (encoded.size() > size || !std::equal(encoded.begin(), encoded.end(), data)) std::abort();
  auto again = zantry::decode_arp_packet(encoded);
  if (!again || *again != *packet) std::abort();
  return 0;
}
