// A NetlinkReader with scripted dumps; an unset dump fails like a refused socket.
#pragma once

#include <optional>
#include <vector>

#include "platform/netlink.h"

namespace zantry::testing {

// Tests script each dump by setting its optional. An unset dump makes the matching read fail. Both
// reads add to `reads`, so a test can show that a check settled without querying.
class FakeNetlink final : public platform::NetlinkReader {
 public:
  std::optional<std::vector<platform::NetlinkAddress>> addresses;
  std::optional<std::vector<platform::NetlinkDefaultRoute>> routes;
  int reads = 0;

  std::expected<std::vector<platform::NetlinkAddress>, std::string> ipv4_addresses() override {
    ++reads;
    // Failure comes back as an error string, not an empty list, so code under test must tell a
    // refused read apart from "nothing listed".
    if (!addresses) return std::unexpected("Permission denied (os error 13)");
    return *addresses;
  }
  std::expected<std::vector<platform::NetlinkDefaultRoute>, std::string> ipv4_default_routes() override {
    ++reads;
    if (!routes) return std::unexpected("Permission denied (os error 13)");
    return *routes;
  }
};

}  // namespace zantry::testing
