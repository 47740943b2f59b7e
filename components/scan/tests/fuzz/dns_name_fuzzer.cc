// Any bytes, any start offset: the name reader must end without a fault, and a name it
// reads must end inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "components/scan/dns_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the starting offset, the rest is the message.
  const std::size_t offset = data[0];
  std::span<const std::uint8_t> message(data + 1, size - 1);
  auto name = zantry::read_dns_name(message, offset);
  if (name && name->next > message.size()) std::abort();
  return 0;
}
