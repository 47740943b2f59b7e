/*
 * Turns version strings into ReleaseVersion values for comparison. The text is trimmed, leading
 * v's are dropped, and it is split into at most three dot-separated parts. Major and minor may
 * carry a leading "+"; patch stops at "-" or "+".
 */
#include "components/update/release_version.h"

#include <charconv>

#include "common/text.h"

namespace zantry {
namespace {

std::optional<std::uint64_t> read_digits(std::string_view text) {
  // The explicit digit check rejects empty text and any sign before from_chars runs.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow fails here: "18446744073709551616" exceeds 64 bits and yields none.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Major and minor: decimal digits with one optional leading "+".
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return read_digits(text);
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  std::string_view parts[3];
  std::size_t count = 0;
  while (count < 3) {
    auto dot = text.find('.');
    parts[count++] = text.substr(0, dot);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // "1." and "1..2" each leave an empty part and are refused.
    if (parts[i].empty()) return std::nullopt;
  }

  ReleaseVersion v;
  auto major = read_number(parts[0]);
  if (!major) return std::nullopt;
  v.major = *major;
  if (count > 1) {
    auto minor = read_number(parts[1]);
    if (!minor) return std::nullopt;
    v.minor = *minor;
  }
  if (count > 2) {
    // "3-rc1" reads as 3, but "-1" leaves nothing and is refused.
    auto patch = read_digits(parts[2].substr(0, parts[2].find_first_of("-+")));
    if (!patch) return std::nullopt;
    v.patch = *patch;
  }
  return v;
}

}  // namespace zantry
