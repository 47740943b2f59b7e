/*
 * Builds and checks the window's addresses by plain prefix tests on the text, with no URL parsing.
 */
#include "apps/desktop/native/shell/app_origin.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace zantry::shell {

std::string app_page_uri(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(page);
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool navigation_allowed(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

bool openable_address(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://", "mailto:", "tel:"};
  // Longer than the scheme alone, so a bare "https://" opens nothing.
  return std::ranges::any_of(kPrefixes, [&](std::string_view p) {
    return url.size() > p.size() && equals_ignore_ascii_case(url.substr(0, p.size()), p);
  });
}

}  // namespace zantry::shell
