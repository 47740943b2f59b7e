// The saved profiles' file, "profiles.json": its exact written form and the rules by
// which it is read back. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/pool_config.h"

namespace zantry {

// One named copy of a pool's settings.
struct SavedProfile {
  std::string id;
  std::string name;
  PoolConfig pool;

  friend bool operator==(const SavedProfile&, const SavedProfile&) = default;
};

struct ProfileFile {
  std::vector<SavedProfile> profiles;
  std::uint32_t version = 1;

  friend bool operator==(const ProfileFile&, const ProfileFile&) = default;
};

// Pretty-printed with two spaces per level, keys in their fixed order, "gateway"
// always written (null without one), no line feed after the closing brace. An error
// is the writer's message.
[[nodiscard]] std::expected<std::string, std::string> serialize_profile_file(const ProfileFile& file);

// Reads the object form or the positional array form of the document and of each
// profile; unknown keys are skipped, a repeated known key is refused. A profile's array
// may end before its optional fields (files written before they were added); an
// absent one keeps the default pool's value ("gateway": none). Checks the form
// only: any version number, pool and id are accepted. An error is the reader's message.
[[nodiscard]] std::expected<ProfileFile, std::string> parse_profile_file(std::string_view text);

}  // namespace zantry
