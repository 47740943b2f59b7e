/*
 * Keeps the saved profiles in a ProfileStore, an in-memory copy of the file together with its
 * optional path, and writes the whole file back after each change. Opening treats a missing file
 * as an empty store, but a file that cannot be read or parsed as an error.
 * profile_store_after_failed_open turns such an error into a store marked unreadable. Every change
 * first takes a second look at an unreadable file, then runs through change_and_save, which
 * restores the previous list when the save fails. A store without a path lives only in memory, and
 * its saves succeed without writing.
 */
#include "components/profiles/profile_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "common/os_error.h"
#include "common/text.h"
#include "components/profiles/profile_store_internal.h"
#include "platform/config_dir.h"
#include "platform/file_io.h"

namespace zantry {
namespace {

ProfileError io_error(const std::error_code& ec, const std::filesystem::path& path = {}) {
  // Only the platform's not-regular-file code gets its own kind; any other code becomes Io with
  // the OS text. The path stays empty when the caller gives none.
  if (ec == platform::not_regular_file_error()) return {ProfileError::Kind::NotRegularFile, 0, {}, path};
  return {ProfileError::Kind::Io, 0, os_error_text(ec.value()), path};
}

// Nothing may change a store whose file could not be read: the next save would write
// over the file the user still has, and a change kept only in memory is lost at exit.
std::optional<ProfileError> refused_change(const ProfileStore& store) {
  if (!store.unreadable) return std::nullopt;
  return ProfileError{ProfileError::Kind::Unreadable, 0, *store.unreadable, store.path.value_or("")};
}

// The refusal's text asks the user to mend or remove the file, so before a change is
// refused the file is looked at again: one that now reads (or is gone) is the store.
std::optional<ProfileError> refused_after_second_look(ProfileStore& store) {
  // Without a path there is nothing to re-read, so the stored reason is reused as it is.
  if (!store.unreadable || !store.path) return refused_change(store);
  auto again = open_profile_store_at(*store.path);
  if (again) {
    // The whole store is replaced by the fresh one, which clears unreadable, and the change then
    // runs on the reloaded list.
    store = std::move(*again);
    return std::nullopt;
  }
  // The reason is refreshed from the new failure, so the message shows the file's current problem.
  store.unreadable = open_failure_reason(again.error());
  return refused_change(store);
}

// Applies `change` and saves; a save that fails puts the list back as it was, so that
// nothing is listed that is not on disk.
template <typename Change>
std::expected<void, ProfileError> change_and_save(ProfileStore& store, Change&& change) {
  ProfileFile before = store.file;
  std::forward<Change>(change)(store.file);
  auto saved = save_profile_store(store);
  // Only the file part is restored; the change and the save touch nothing else.
  if (!saved) store.file = std::move(before);
  return saved;
}

ProfileStore empty_store(std::optional<std::filesystem::path> path) {
  // Fields after path and file keep their defaults, so a new empty store is not marked unreadable.
  return {std::move(path), ProfileFile{}};
}

}  // namespace

std::string message(const ProfileError& e) {
  switch (e.kind) {
    case ProfileError::Kind::NameRequired:
      return "profile name is required";
    case ProfileError::Kind::NotFound:
      return "profile not found";
    case ProfileError::Kind::NoDataDir:
      return "could not resolve OS app data directory";
    case ProfileError::Kind::UnsupportedVersion:
      return fmt::format("unsupported profiles file version: {}", e.version);
    case ProfileError::Kind::SerializeFailed:
      return fmt::format("serialize profiles: {}", e.detail);
    case ProfileError::Kind::DeserializeFailed:
      return fmt::format("deserialize profiles: {}", e.detail);
    case ProfileError::Kind::Io:
      return fmt::format("io: {}", e.detail);
    case ProfileError::Kind::NotRegularFile:
      return fmt::format("profiles file {} is not a regular file; nothing was saved", e.path.string());
    case ProfileError::Kind::Unreadable:
      return fmt::format(
          "Saved profiles could not be read from {} ({}); nothing was saved. Fix or remove that file, then try "
          "again.",
          e.path.string(), e.detail);
  }
  // This is reached only for a kind value outside the listed enumerators.
  return "profile error";
}

std::string open_failure_reason(const ProfileError& e) {
  switch (e.kind) {
    case ProfileError::Kind::DeserializeFailed:
    case ProfileError::Kind::Io:
    case ProfileError::Kind::Unreadable:
      // These kinds already carry their cause in detail, and the Unreadable message later wraps
      // that text.
      return e.detail;
    case ProfileError::Kind::NotRegularFile:
      return "not a regular file";
    default:
      // Other kinds, such as UnsupportedVersion, use their full message as the reason.
      return message(e);
  }
}

std::expected<std::filesystem::path, ProfileError> profiles_file_path() {
  auto dir = platform::user_config_dir();
  if (!dir) return std::unexpected(ProfileError{ProfileError::Kind::NoDataDir});
  // The path is only built here; no directory is created until a save.
  return *dir / "Zantry" / "profiles.json";
}

std::expected<ProfileStore, ProfileError> open_profile_store() {
  auto path = profiles_file_path();
  if (!path) return std::unexpected(path.error());
  return open_profile_store_at(*path);
}

std::expected<ProfileStore, ProfileError> open_profile_store_at(const std::filesystem::path& path) {
  // Only a file that is not there may start an empty store on disk: a file we merely
  // cannot look at (permissions, I/O) would otherwise be overwritten by the next save.
  if (auto ec = platform::file_metadata_error(path)) {
    if (ec.value() == ENOENT) return empty_store(path);
    // Any other metadata error, such as a permission failure, is returned, and the file is neither
    // read nor replaced.
    return std::unexpected(io_error(ec, path));
  }
  auto text = platform::read_whole_file(path);
  if (!text) return std::unexpected(io_error(text.error(), path));
  // Invalid UTF-8 is reported as Io with a fixed reason, not as DeserializeFailed.
  if (!is_valid_utf8(*text)) {
    return std::unexpected(
        ProfileError{ProfileError::Kind::Io, 0, "stream did not contain valid UTF-8", path});
  }
  // A file holding only white space counts as empty, like a missing one, and the next save
  // overwrites it.
  if (trim_unicode(*text).empty()) return empty_store(path);
  auto file = parse_profile_file(*text);
  if (!file)
    return std::unexpected(ProfileError{ProfileError::Kind::DeserializeFailed, 0, file.error(), path});
  // This check runs after a successful parse; the version read is carried into the message.
  if (file->version != 1)
    return std::unexpected(ProfileError{ProfileError::Kind::UnsupportedVersion, file->version, {}, path});
  return ProfileStore{path, std::move(*file)};
}

ProfileStore in_memory_profile_store() { return empty_store(std::nullopt); }

ProfileStore profile_store_after_failed_open(const ProfileError& open_error) {
  // An error with no path, such as NoDataDir, gives a store that never writes.
  if (open_error.path.empty()) return in_memory_profile_store();
  ProfileStore store = empty_store(open_error.path);
  // The store keeps the path but refuses every change until the file reads again or is gone.
  store.unreadable = open_failure_reason(open_error);
  return store;
}

std::string new_profile_id() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock reading before the epoch gives "prof-0".
  if (ns < 0) ns = 0;
  // For example, 123456789 ns becomes 123456700.
  ns -= ns % 100;  // the id's clock counts in 100 ns steps
  return fmt::format("prof-{}", ns);
}

// A copy is returned, so the caller's list does not follow later changes to the store.
std::vector<SavedProfile> list_saved_profiles(const ProfileStore& store) { return store.file.profiles; }

std::optional<std::string> profiles_refusal(const ProfileStore& store) {
  // Only the stored state is used; unlike the change functions, this does not re-read the file.
  if (auto refused = refused_change(store)) return message(*refused);
  return std::nullopt;
}

std::expected<const SavedProfile*, ProfileError> find_saved_profile(const ProfileStore& store,
                                                                    std::string_view id) {
  for (const auto& p : store.file.profiles) {
    // The pointer points into the store's vector, so any later add or delete can leave it
    // dangling.
    if (p.id == id) return &p;
  }
  return std::unexpected(ProfileError{ProfileError::Kind::NotFound});
}

std::expected<void, ProfileError> delete_saved_profile(ProfileStore& store, std::string_view id) {
  // The second look may replace the whole store, so the id is then searched in the reloaded list.
  if (auto refused = refused_after_second_look(store)) return std::unexpected(*refused);
  auto has_id = [id](const SavedProfile& p) { return p.id == id; };
  if (std::none_of(store.file.profiles.begin(), store.file.profiles.end(), has_id)) {
    return std::unexpected(ProfileError{ProfileError::Kind::NotFound});
  }
  // Every profile with this id is removed, not just the first.
  return change_and_save(store, [&](ProfileFile& file) { std::erase_if(file.profiles, has_id); });
}

std::expected<SavedProfile, ProfileError> add_saved_profile(ProfileStore& store, std::string name,
                                                            const PoolConfig& pool) {
  if (auto refused = refused_after_second_look(store)) return std::unexpected(*refused);
  // The name is stored trimmed, and a name made only of white space is refused.
  std::string trimmed(trim_unicode(name));
  if (trimmed.empty()) return std::unexpected(ProfileError{ProfileError::Kind::NameRequired});
  SavedProfile profile{new_profile_id(), std::move(trimmed), pool};
  auto saved = change_and_save(store, [&](ProfileFile& file) { file.profiles.push_back(profile); });
  if (!saved) return std::unexpected(saved.error());
  return profile;
}

std::expected<SavedProfile, ProfileError> rename_saved_profile(ProfileStore& store, std::string_view id,
                                                               std::string name) {
  if (auto refused = refused_after_second_look(store)) return std::unexpected(*refused);
  std::string trimmed(trim_unicode(name));
  if (trimmed.empty()) return std::unexpected(ProfileError{ProfileError::Kind::NameRequired});
  auto at = std::find_if(store.file.profiles.begin(), store.file.profiles.end(),
                         [id](const SavedProfile& p) { return p.id == id; });
  // Only the first profile with this id is renamed; later duplicates keep their names.
  if (at == store.file.profiles.end()) return std::unexpected(ProfileError{ProfileError::Kind::NotFound});
  const auto index = static_cast<std::size_t>(at - store.file.profiles.begin());
  SavedProfile renamed = *at;
  renamed.name = std::move(trimmed);
  auto saved = change_and_save(store, [&](ProfileFile& file) { file.profiles[index].name = renamed.name; });
  if (!saved) return std::unexpected(saved.error());
  return renamed;
}

std::expected<void, ProfileError> save_profile_store(const ProfileStore& store) {
  // Refused here as well, so a direct save of an unreadable store never overwrites the file.
  if (auto refused = refused_change(store)) return std::unexpected(*refused);
  // An in-memory store writes nothing and reports success.
  if (!store.path) return {};
  const std::filesystem::path& path = *store.path;
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    // An existing directory is no error; a failure here carries no path in the returned error.
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  auto text = serialize_profile_file(store.file);
  if (!text) return std::unexpected(ProfileError{ProfileError::Kind::SerializeFailed, 0, text.error()});
  // Through a link the file it names is replaced, from a temporary file beside that
  // one (a rename cannot cross file systems), and the link stays.
  auto destination = platform::link_destination(path);
  // Errors name the path as given, not the link's destination.
  if (!destination) return std::unexpected(io_error(destination.error(), path));
  if (auto written = platform::replace_file(*destination, *text); !written) {
    return std::unexpected(io_error(written.error(), path));
  }
  return {};
}

}  // namespace zantry
