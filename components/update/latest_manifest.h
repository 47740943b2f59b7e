// The published manifest of the latest release. Pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zantry {

struct LatestManifest {
  std::string version;
  std::optional<std::string> dmg;
  std::optional<std::string> sha256;  // read, not used
  std::optional<std::string> page;

  friend bool operator==(const LatestManifest&, const LatestManifest&) = default;
};

// An object (unknown keys skipped, a repeated key refused, "version" required, null or
// absence for no value) or an array of the four values in key order. An error is the
// reader's message.
[[nodiscard]] std::expected<LatestManifest, std::string> parse_latest_manifest(std::string_view text);

}  // namespace zantry
