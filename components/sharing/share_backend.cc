/*
 * Turns a SharingError into the one line shown to the user by putting each kind's own wording in
 * front of the error's text. A configuration error is worded by the configuration's message
 * function instead.
 */
#include "components/sharing/share_backend.h"

#include <fmt/format.h>

namespace zantry {

std::string message(const SharingError& error) {
  using Kind = SharingError::Kind;
  switch (error.kind) {
    case Kind::InvalidConfig:
      return message(error.config);
    case Kind::Unsupported:
      return fmt::format("internet sharing is not supported on this platform: {}", error.text);
    case Kind::ApplyFailed:
      return fmt::format("NAT apply failed: {}", error.text);
    case Kind::TeardownFailed:
      return fmt::format("NAT teardown failed: {}", error.text);
    case Kind::InsufficientPrivileges:
      return fmt::format("insufficient privileges for internet sharing (need root/Administrator): {}",
                         error.text);
  }
  // Reached only for a kind value outside the enumeration, which gives empty text.
  return {};
}

}  // namespace zantry
