/*
 * Builds DhcpError values for each kind and turns one into the text the user sees, reusing the
 * pool and lease messages where the error came from them.
 */
#include "components/dhcp/dhcp_error.h"

#include <fmt/format.h>

#include <utility>

namespace zantry {

DhcpError DhcpError::pool(PoolError e) {
  DhcpError d(Kind::Pool);
  d.pool_error_ = e;
  return d;
}

DhcpError DhcpError::from_lease(LeaseError e) {
  // Every lease error other than NoFreeAddress becomes RequestedUnavailable.
  return DhcpError(e == LeaseError::NoFreeAddress ? Kind::NoFreeAddress : Kind::RequestedUnavailable);
}

DhcpError DhcpError::socket(std::string text) {
  DhcpError d(Kind::Socket);
  d.socket_text_ = std::move(text);
  return d;
}

std::string message(const DhcpError& e) {
  using Kind = DhcpError::Kind;
  switch (e.kind_) {
    case Kind::NotRunning:
      return "DHCP server is not running";
    case Kind::AlreadyRunning:
      return "DHCP server is already running";
    case Kind::Pool:
      // pool() is the only factory that gives Kind::Pool, and it always sets pool_error_.
      return std::string(message(*e.pool_error_));
    case Kind::NoFreeAddress:
      return std::string(message(LeaseError::NoFreeAddress));
    case Kind::RequestedUnavailable:
      return std::string(message(LeaseError::RequestedUnavailable));
    case Kind::Socket:
      return fmt::format("socket error: {}", e.socket_text_);
  }
  // Reached only for a kind value outside the enum's named ones.
  return "unknown DHCP error";
}

}  // namespace zantry
