// The one error shape of the DHCP service: what a start, a configure or a lease made on
// the user's behalf can meet, and the text the user sees for it.
#pragma once

#include <optional>
#include <string>

#include "common/pool_config.h"
#include "components/dhcp/lease_table.h"

namespace zantry {

class DhcpError {
 public:
  enum class Kind { NotRunning, AlreadyRunning, Pool, NoFreeAddress, RequestedUnavailable, Socket };

  static DhcpError not_running() { return DhcpError(Kind::NotRunning); }
  static DhcpError already_running() { return DhcpError(Kind::AlreadyRunning); }
  static DhcpError pool(PoolError e);
  static DhcpError from_lease(LeaseError e);
  static DhcpError socket(std::string text);

  Kind kind() const { return kind_; }

  friend std::string message(const DhcpError& e);
  friend bool operator==(const DhcpError&, const DhcpError&) = default;

 private:
  explicit DhcpError(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<PoolError> pool_error_;
  std::string socket_text_;
};

// The text the user sees, e.g. "DHCP server is already running", "socket error: ...".
std::string message(const DhcpError& e);

}  // namespace zantry
