// Not for callers outside the component: the store's path, ids and writing, exposed for its tests.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "common/pool_config.h"
#include "components/profiles/profile_file.h"
#include "components/profiles/profile_store.h"

namespace zantry {

// <configuration folder>/Zantry/profiles.json, or NoDataDir.
[[nodiscard]] std::expected<std::filesystem::path, ProfileError> profiles_file_path();

// "prof-" and the wall-clock time since 1970 in nanoseconds, in steps of 100 ns;
// "prof-0" before 1970. Not unique by construction.
std::string new_profile_id();

// Writes the whole file through a new temporary file beside it, creating missing
// folders; a store without a path succeeds without touching the disk. The file keeps
// its permission bits. When the path is a symbolic link, the file at the end of its
// links is replaced (through a temporary file beside that one) and the link stays; a
// dangling link's target is created. Anything but a regular file there (a
// device node a link points at, a pipe) is refused with NotRegularFile, as is every
// save of a store whose file could not be read (Unreadable). A save that fails leaves
// the file as it was and no temporary file behind.
[[nodiscard]] std::expected<void, ProfileError> save_profile_store(const ProfileStore& store);

}  // namespace zantry
