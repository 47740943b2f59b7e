#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "platform/name_lookup.h"

namespace zantry::platform {

std::optional<std::string> reverse_lookup(Ipv4Addr address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address.to_u32());
  char host[NI_MAXHOST];
  // NI_NAMEREQD: an address without a name record is a failure, not its dotted text.
  int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                         NI_NAMEREQD | NI_NUMERICSERV);
  if (rc != 0) return std::nullopt;
  return std::string(host);
}

}  // namespace zantry::platform
