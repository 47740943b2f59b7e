// The multicast DNS answer reader on any datagram, asked for the ID the datagram
// carries: it ends without a fault, refuses what is no response or answers another
// query, and a name it gives is valid UTF-8 (it goes straight to the JSON writer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/text.h"
#include "components/scan/mdns_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
  auto name = zantry::mdns_answer_name(datagram, id);
  if (name) {
    if (size < 12 || (data[2] & 0x80) == 0) std::abort();
    if (!zantry::is_valid_utf8(*name)) std::abort();
  }
  if (zantry::mdns_answer_name(datagram, static_cast<std::uint16_t>(id ^ 1))) std::abort();
  return 0;
}
