// A Semantic Versioning 2.0.0 version: major.minor.patch with optional pre-release and
// build metadata. Equality compares all five parts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zantry {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the "-"; empty when none
  std::string build;  // without the "+"; empty when none

  bool operator==(const SemVer&) const = default;
  std::string to_string() const;
};

// Fails with a short reason on anything the grammar does not allow (leading zeros,
// empty identifiers, missing parts, stray characters, numbers beyond 64 bits).
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace zantry
