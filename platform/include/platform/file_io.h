// Whole-file reading and replacing, with the operating system's error codes.
//
// Only regular files are read or replaced: a pipe, a device, a socket or a folder at a
// path (or at the end of its links) fails with not_regular_file_error(), and nothing
// is opened in a way that could block on one.
//
// A replaced file is never edited in place: the new bytes go to a temporary file that
// is flushed to disk and then renamed over the target, so a reader sees the old or the
// new contents, and only a crash can leave the temporary file behind.
// Safe on any thread; callers serialise writers of the same path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zantry::platform {

// The error of a path that is there but is no regular file; its message is
// "not a regular file".
std::error_code not_regular_file_error();

// The error of reading the path's metadata (following links), or none when it can.
std::error_code file_metadata_error(const std::filesystem::path& path);

// The whole of a regular file (following links), opened without blocking.
[[nodiscard]] std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// The file that a write through `path` replaces: `path` itself, or, when it is a
// symbolic link, the end of its chain of links (a relative link read from the link's
// folder), so that the link stays a link. The end need not exist: a dangling link
// names the file a save creates. Fails with the error of reading a link, ELOOP after
// 40 links, and not_regular_file_error() when the end is there but is no regular file
// (a device node a link points at must never be replaced by a file).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> link_destination(
    const std::filesystem::path& path);

// Writes `bytes` to a new temporary file beside `target`, flushes it, renames it onto
// `target` and flushes the folder. The temporary file has a fresh name of the form
// "<target's name>.<random>.tmp" and is created exclusively without following links,
// mode 0600, so nothing already at any such name (a file, a link, a pipe, a device) is
// ever followed, written or replaced. It gets the permission bits of the `target` it
// replaces before any byte is written; a new `target` gets 0666 less the umask. A
// replace that fails leaves `target` as it was and removes the temporary file.
[[nodiscard]] std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                                std::string_view bytes);

}  // namespace zantry::platform
