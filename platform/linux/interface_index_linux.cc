/*
 * Refuses names that cannot fit IFNAMSIZ before asking the kernel; index 0 means no interface has
 * the name.
 */
#include "platform/interface_index.h"

#include <net/if.h>

namespace zantry::platform {

std::optional<std::uint32_t> interface_index(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;
  return index;
}

}  // namespace zantry::platform
