// A bound, unexpired lease as shown outside the lease table.
#pragma once

#include <optional>
#include <string>

#include "common/ipv4.h"
#include "common/mac_addr.h"

namespace zantry {

struct ActiveLease {
  std::optional<std::string> hostname;
  Ipv4Addr ip;
  MacAddr mac;

  friend bool operator==(const ActiveLease&, const ActiveLease&) = default;
};

}  // namespace zantry
