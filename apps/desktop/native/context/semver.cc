/*
 * Parses and prints Semantic Versioning strings. parse_semver takes build metadata from the first
 * "+", then a pre-release from the first "-" of what remains, and reads the three numbers from the
 * rest. to_string joins the parts back and adds "-" and "+" only for non-empty parts.
 */
#include "apps/desktop/native/context/semver.h"

#include <charconv>

#include <fmt/format.h>

namespace zantry {

std::string SemVer::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Accepts plain decimal only: "0" is fine, while "01" and "" fail. 18446744073709551616 makes
// from_chars report out of range, which gives the too-large message.
std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (part.empty() || !all_digits(part)) return std::unexpected(fmt::format("invalid {} number", what));
  if (part.size() > 1 && part[0] == '0') return std::unexpected(fmt::format("leading zero in {}", what));
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected(fmt::format("{} number too large", what));
  }
  return v;
}

// Dot-separated identifiers; numeric ones of the pre-release may not have leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  // Every dot-separated piece must be non-empty, so "a..b" and a trailing "a." both fail.
  if (s.empty()) return false;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    // The leading-zero rule only applies in the pre-release: "01" is refused there but "0a"
    // passes, and build metadata "b.05" is accepted.
    if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id)) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::unexpected("invalid build metadata");
    core = core.substr(0, plus);
  }
  // Build metadata is cut first, so a "-" inside it is never taken for a pre-release. "1.0.0+x-y"
  // has no pre-release, while "1.0.0-a-b" has the pre-release "a-b".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::unexpected("invalid pre-release");
    core = core.substr(0, dash);
  }
  std::size_t d1 = core.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::unexpected("expected major.minor.patch");
  auto major = number(core.substr(0, d1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(core.substr(d2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace zantry
