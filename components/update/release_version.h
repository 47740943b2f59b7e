// Release version numbers as the update check compares them. Pure; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zantry {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  friend constexpr auto operator<=>(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// Reads "1", "1.2" or "1.2.3" after trimming and dropping every leading "v"/"V".
// Missing minor and patch parts are 0; a third "." and what follows are ignored; the
// patch part ends at its first "-" or "+" ("1.2.3-rc1"). Major and minor may carry one
// leading "+". None for an empty part, a non-digit or a number beyond 64 bits.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace zantry
