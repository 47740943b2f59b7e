#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "platform/linux/file_io_internal.h"
#include "platform/unique_fd.h"

namespace zantry::platform {
namespace {

std::error_code errno_code() { return {errno, std::system_category()}; }

// The process's umask, read without setting it: umask() can only be read by changing
// it, which would race files other threads create meanwhile. When it cannot be read, a
// new file is kept private.
mode_t process_umask() {
  UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!fd) return 077;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return 077;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  auto at = text.find("\nUmask:");
  if (at == std::string::npos) return 077;
  return static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8) & 0777);
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == sizeof value) return value;
  // Without the kernel's randomness a name still differs from run to run and call to
  // call; one that is taken is simply skipped.
  static std::atomic<std::uint64_t> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++counter;
}

class FileIoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file_io"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_regular_file_error() {
  static const FileIoCategory category;
  return {1, category};
}

std::error_code file_metadata_error(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_code();
  return {};
}

std::expected<std::filesystem::path, std::error_code> link_destination(const std::filesystem::path& path) {
  // The kernel's own bound on links followed while resolving one path.
  constexpr int kMaxLinks = 40;
  std::filesystem::path at = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return std::unexpected(errno_code());
    }
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) return std::unexpected(not_regular_file_error());
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(errno_code());
      // A link changed since lstat may be longer: read again into more room.
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    std::filesystem::path next(target);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::unexpected(std::error_code(ELOOP, std::system_category()));
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  // Looked at before opening, since opening a socket fails with a text of its own; and
  // after, since the path may have changed in between. Without O_NONBLOCK, opening a
  // named pipe waits for a writer for ever.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(not_regular_file_error());
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_code());
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_code());
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file_error());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code());
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::expected<void, std::error_code> replace_file_named(
    const std::filesystem::path& target, std::string_view bytes,
    const std::function<std::filesystem::path()>& next_name) {
  // Created exclusively and never through a link: whatever sits at a name already (a
  // file, a link to another of the user's files, a pipe, a device) is someone else's,
  // and the next name is tried. Private until the target's bits are copied.
  std::filesystem::path temp;
  UniqueFd fd;
  for (int tries = 0; !fd; ++tries) {
    if (tries == kMaxTemporaryNames) return std::unexpected(std::error_code(EEXIST, std::system_category()));
    temp = next_name();
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) return std::unexpected(errno_code());
  }
  // From here on the temporary file is ours: a replace that does not complete removes
  // it, so a full disk does not stay full of a half-written copy.
  auto fail = [&temp](std::error_code error) -> std::unexpected<std::error_code> {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  };
  // Set before any byte is written, so a file kept private never shows its contents
  // to others, even in the temporary file.
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~process_umask();
  if (::fchmod(fd.get(), mode) != 0) return fail(errno_code());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_code());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Without the flush a crash after the rename can leave an empty target.
  if (::fsync(fd.get()) != 0) return fail(errno_code());
  if (::close(fd.release()) != 0) return fail(errno_code());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno_code());
  // The rename itself lasts only once the folder is flushed. The new contents are in
  // place already, so a folder that cannot be flushed does not fail the replace.
  auto folder = target.parent_path();
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view bytes) {
  return replace_file_named(target, bytes, [&target] {
    std::filesystem::path temp = target;
    temp += fmt::format(".{:016x}.tmp", random_u64());
    return temp;
  });
}

}  // namespace zantry::platform
