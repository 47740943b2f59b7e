// The DHCP codec on arbitrary bytes: decoding never reads past the input, and what
// decodes survives an encode and a second decode unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/dhcp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto unchecked = zantry::decode_dhcp_message_unchecked(bytes);
  auto msg = zantry::decode_dhcp_message(bytes);
  // The checked decoder refuses a superset of what the unchecked one refuses.
  if (msg && !unchecked) std::abort();
  if (msg && *msg != *unchecked) std::abort();
  if (!msg) return 0;
  (void)msg->message_type();
  (void)msg->ip_list_option(zantry::dhcp_option::kRouter);
  (void)msg->text_option(zantry::dhcp_option::kHostName);
  auto encoded = zantry::encode_dhcp_message(*msg);
  if (msg->hlen > msg->chaddr.size()) {
    if (encoded) std::abort();
    return 0;
  }
  if (!encoded) std::abort();
  auto again = zantry::decode_dhcp_message(*encoded);
  if (!again || *again != *msg) std::abort();
  return 0;
}
