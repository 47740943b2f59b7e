// The saved-profile store: the list of profiles in memory, written whole to
// "profiles.json" in the user's configuration folder after every change.
//
// The in-memory list is the truth; after a failed save the file lags behind until the
// next successful one. A damaged, unreadable or newer file is never opened for writing:
// opening it fails, and the caller falls back to the in-memory store.
// No lock of its own: the owner serialises every call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pool_config.h"
#include "components/profiles/profile_file.h"

namespace zantry {

struct ProfileError {
  enum class Kind {
    NameRequired,
    NotFound,
    NoDataDir,
    UnsupportedVersion,
    SerializeFailed,
    DeserializeFailed,
    Io
  };
  ProfileError(Kind kind, std::uint32_t version = 0, std::string detail = {})
      : kind(kind), version(version), detail(std::move(detail)) {}

  Kind kind;
  std::uint32_t version;  // UnsupportedVersion
  std::string detail;     // the writer's, reader's or system's text

  friend bool operator==(const ProfileError&, const ProfileError&) = default;
};

// The text the user sees, e.g. "profile not found" or "io: Permission denied (os error 13)".
std::string message(const ProfileError& e);

struct ProfileStore {
  std::optional<std::filesystem::path> path;  // the file; none for a store that is never written
  ProfileFile file;
};

// Opens the store at <configuration folder>/Zantry/profiles.json; NoDataDir without one.
[[nodiscard]] std::expected<ProfileStore, ProfileError> open_profile_store();

// Opens the store backed by `path`. Only a file that does not exist starts an empty
// store; any other failure to read its metadata is Io. Unreadable or non-UTF-8
// contents give Io, a blank file an empty store, a malformed one DeserializeFailed,
// a version other than 1 UnsupportedVersion. Never writes.
[[nodiscard]] std::expected<ProfileStore, ProfileError> open_profile_store_at(
    const std::filesystem::path& path);

ProfileStore in_memory_profile_store();

std::vector<SavedProfile> list_saved_profiles(const ProfileStore& store);

// The first profile whose id equals `id` byte for byte, or NotFound.
[[nodiscard]] std::expected<const SavedProfile*, ProfileError> find_saved_profile(const ProfileStore& store,
                                                                                  std::string_view id);

// Removes every profile with the id and saves; NotFound (nothing written) when none has
// it. A failed save keeps them removed in memory.
[[nodiscard]] std::expected<void, ProfileError> delete_saved_profile(ProfileStore& store,
                                                                     std::string_view id);

// Appends a profile with a trimmed name and a new id, and saves. NameRequired for a
// blank name (nothing changed). A failed save keeps the profile in memory.
[[nodiscard]] std::expected<SavedProfile, ProfileError> add_saved_profile(ProfileStore& store,
                                                                          std::string name,
                                                                          const PoolConfig& pool);

// Renames the first profile with the id and saves. NameRequired (checked first) for a
// blank name, NotFound for an unknown id. A failed save keeps the new name in memory.
[[nodiscard]] std::expected<SavedProfile, ProfileError> rename_saved_profile(ProfileStore& store,
                                                                             std::string_view id,
                                                                             std::string name);

// The pool fields, unvalidated.
PoolConfig pool_from_saved_profile(const SavedProfile& profile);

}  // namespace zantry
