// The ARP output reader on arbitrary text: entries come out sorted, one per address,
// never with an all-zero hardware address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/scan/arp_table_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = zantry::parse_arp_output(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].mac == zantry::MacAddr{}) std::abort();
    if (i > 0 && !(entries[i - 1].ip < entries[i].ip)) std::abort();
  }
  return 0;
}
