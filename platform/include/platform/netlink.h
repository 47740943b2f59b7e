// The machine's IPv4 addresses and IPv4 default routes, read from the kernel over
// rtnetlink (libmnl).
//
// Each call opens its own NETLINK_ROUTE socket in the calling thread's network
// namespace, dumps and closes it; nothing is kept between calls, so any thread may
// call. Components take a NetlinkReader& so tests can script the kernel's answers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/ipv4.h"

namespace zantry::platform {

struct NetlinkAddress {
  std::string device;  // kernel device name, raw bytes; empty when the index has no link
  std::uint32_t ifindex = 0;
  Ipv4Addr address;  // the local address (IFA_LOCAL, else IFA_ADDRESS)
  std::uint8_t prefix_len = 0;
  // From the kernel's address flags (the 32-bit IFA_FLAGS when it sends them), so that
  // callers need no kernel header.
  bool permanent = true;  // configured without a lifetime; clear for a leased address
  bool usable = true;     // neither tentative, failed duplicate detection nor deprecated
};

// One outgoing device of an IPv4 default route (destination length 0, unicast), from
// any routing table; a multipath route, or one through a nexthop group, gives one entry
// per next hop, in its order. A route through a nexthop object has that object's device.
struct NetlinkDefaultRoute {
  std::uint32_t table = 0;
  std::uint32_t priority = 0;  // RTA_PRIORITY, 0 when the route carries none
  std::uint32_t ifindex = 0;   // 0 when no device could be found for the route
  std::string device;          // empty when ifindex names no link
};

// Both return the rows in the kernel's dump order, or the error text of the socket or
// of the kernel's answer ("{} (os error {})"). An interrupted dump is retried.
[[nodiscard]] std::expected<std::vector<NetlinkAddress>, std::string> dump_ipv4_addresses();
std::expected<std::vector<NetlinkDefaultRoute>, std::string> dump_ipv4_default_routes();

class NetlinkReader {
 public:
  virtual ~NetlinkReader() = default;
  [[nodiscard]] virtual std::expected<std::vector<NetlinkAddress>, std::string> ipv4_addresses() = 0;
  virtual std::expected<std::vector<NetlinkDefaultRoute>, std::string> ipv4_default_routes() = 0;
};

// The kernel of the calling thread's network namespace.
class SystemNetlinkReader final : public NetlinkReader {
 public:
  [[nodiscard]] std::expected<std::vector<NetlinkAddress>, std::string> ipv4_addresses() override {
    return dump_ipv4_addresses();
  }
  [[nodiscard]] std::expected<std::vector<NetlinkDefaultRoute>, std::string> ipv4_default_routes() override {
    return dump_ipv4_default_routes();
  }
};

}  // namespace zantry::platform
