// The saved-profile store: the list of profiles in memory, written whole to
// "profiles.json" in the user's configuration folder after every change.
//
// The in-memory list is what the file holds: a change whose save fails is undone. A
// damaged, unreadable or newer file is never opened for writing: opening it fails, and
// the caller goes on with the store that keeps it untouched and refuses every change,
// saying why (so nothing the user saves is silently lost), until a change finds the
// file mended or removed.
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
    Io,
    NotRegularFile,  // the file (or its link's target) is a pipe, device, socket or folder
    Unreadable       // a change to a store whose file could not be read at open
  };
  ProfileError(Kind kind, std::uint32_t version = 0, std::string detail = {}, std::filesystem::path path = {})
      : kind(kind), version(version), detail(std::move(detail)), path(std::move(path)) {}

  Kind kind;
  std::uint32_t version;       // UnsupportedVersion
  std::string detail;          // the writer's, reader's or system's text; Unreadable: the reason
  std::filesystem::path path;  // the file, for an error of opening or saving one

  friend bool operator==(const ProfileError&, const ProfileError&) = default;
};

// The text the user sees, e.g. "profile not found" or "io: Permission denied (os error 13)".
std::string message(const ProfileError& e);

// Why a file could not be opened, in the reader's or the system's own words
// ("duplicate field `gateway`", "not a regular file", "unsupported profiles file version: 2").
std::string open_failure_reason(const ProfileError& e);

struct ProfileStore {
  std::optional<std::filesystem::path> path;  // the file; none for a store that is never written
  ProfileFile file;
  // Set when the file at `path` is there but could not be read at open (or at the last
  // look again): the reason. Such a store never writes.
  std::optional<std::string> unreadable = std::nullopt;
};

// Opens the store at <configuration folder>/Zantry/profiles.json; NoDataDir without one.
[[nodiscard]] std::expected<ProfileStore, ProfileError> open_profile_store();

// Opens the store backed by `path`. Only a file that does not exist starts an empty
// store; any other failure to read its metadata is Io. Anything but a regular file
// (through links) gives NotRegularFile, unreadable or non-UTF-8 contents Io, a blank
// file an empty store, a malformed one DeserializeFailed, a version other than 1
// UnsupportedVersion; each of these carries the path. Never writes, never blocks.
[[nodiscard]] std::expected<ProfileStore, ProfileError> open_profile_store_at(
    const std::filesystem::path& path);

ProfileStore in_memory_profile_store();

// The store to go on with when opening failed: for a file that is there but could not
// be read (an error carrying its path), one that keeps it untouched and refuses every
// change with the reason; without a path (no data folder), the in-memory store.
ProfileStore profile_store_after_failed_open(const ProfileError& open_error);

std::vector<SavedProfile> list_saved_profiles(const ProfileStore& store);

// The text every change is refused with while the store's file could not be read (as
// message() of Unreadable); none for a store that was read.
std::optional<std::string> profiles_refusal(const ProfileStore& store);

// The first profile whose id equals `id` byte for byte, or NotFound.
[[nodiscard]] std::expected<const SavedProfile*, ProfileError> find_saved_profile(const ProfileStore& store,
                                                                                  std::string_view id);

// Each change below first looks again at a file that could not be read: one that now
// reads whole becomes the store (and the change goes on it), one that is gone an empty
// store; one that still cannot be read refuses the change with Unreadable and this
// look's reason, changing nothing on disk.

// Removes every profile with the id and saves; NotFound (nothing written) when none has
// it. A failed save keeps them in memory too.
[[nodiscard]] std::expected<void, ProfileError> delete_saved_profile(ProfileStore& store,
                                                                     std::string_view id);

// Appends a profile with a trimmed name and a new id, and saves. NameRequired for a
// blank name (nothing changed). A failed save keeps no profile in memory.
[[nodiscard]] std::expected<SavedProfile, ProfileError> add_saved_profile(ProfileStore& store,
                                                                          std::string name,
                                                                          const PoolConfig& pool);

// Renames the first profile with the id and saves. NameRequired (checked first) for a
// blank name, NotFound for an unknown id. A failed save keeps the old name in memory.
[[nodiscard]] std::expected<SavedProfile, ProfileError> rename_saved_profile(ProfileStore& store,
                                                                             std::string_view id,
                                                                             std::string name);

}  // namespace zantry
