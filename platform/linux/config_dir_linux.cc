/*
 * Chooses the user's configuration folder: XDG_CONFIG_HOME when it is absolute, else
 * $HOME/.config, else the password database's home plus .config. choose_config_dir holds the order
 * and takes the three candidates as arguments. user_config_dir reads the environment and looks up
 * the password database only when neither variable is usable.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/config_dir.h"

namespace zantry::platform {
namespace {

// Unset gives nothing; a set but empty value is kept and later refused by usable.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string> passwd_home() {
  // sysconf gives -1 when the system sets no bound; 16384 bytes is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Nothing on a lookup error (a buffer too small among them), on a uid without an entry, or on an
  // entry without a home.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// A relative folder would depend on the current folder of the process.
bool usable(std::optional<std::string_view> dir) { return dir && !dir->empty() && dir->front() == '/'; }

}  // namespace

std::optional<std::filesystem::path> choose_config_dir(std::optional<std::string_view> xdg_config_home,
                                                       std::optional<std::string_view> home,
                                                       std::optional<std::string_view> passwd_home) {
  // For XDG_CONFIG_HOME="rel/x" and HOME="/home/u", the first check fails and "/home/u/.config" is
  // the result.
  if (usable(xdg_config_home)) return std::filesystem::path(*xdg_config_home);
  if (usable(home)) return std::filesystem::path(*home) / ".config";
  if (usable(passwd_home)) return std::filesystem::path(*passwd_home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> user_config_dir() {
  auto xdg = env("XDG_CONFIG_HOME");
  auto home = env("HOME");
  // The password database is not read when an environment variable already gives the answer.
  if (usable(xdg) || usable(home)) return choose_config_dir(xdg, home, std::nullopt);
  auto from_passwd = passwd_home();
  return choose_config_dir(xdg, home,
                           from_passwd ? std::optional<std::string_view>(*from_passwd) : std::nullopt);
}

}  // namespace zantry::platform
