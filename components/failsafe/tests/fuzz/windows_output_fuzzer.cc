// The readers of `route print -4` and `ipconfig /all` output on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/failsafe/windows_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const zantry::Ipv4Addr server : {zantry::Ipv4Addr{192, 168, 99, 1}, zantry::Ipv4Addr{}}) {
    (void)zantry::parse_route_status(text, server);
    (void)zantry::parse_ipconfig_dhcp_hint(text, server);
  }
  (void)zantry::parse_default_route_ip(text);
  return 0;
}
