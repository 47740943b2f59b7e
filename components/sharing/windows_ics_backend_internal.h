// Not for callers outside the component: the backend's checks and its output excerpt, exposed for its tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "components/sharing/ics_restore.h"
#include "components/sharing/windows_ics_backend.h"

namespace zantry {

// The first host address of the block (network + 1); refuses a prefix above 30 and a
// gateway that leaves the block.
[[nodiscard]] std::expected<Ipv4Addr, std::string> derive_ics_scope_gateway(std::string_view lan_cidr);

// The record's own consistency: both names present, different, and both in the list.
[[nodiscard]] std::expected<void, std::string> validate_ics_restore(const WindowsIcsRestore& restore);

// At most 400 bytes of the trimmed output, cut before a split character, then "…".
std::string ics_stdout_excerpt(std::string_view stdout_text);

}  // namespace zantry
