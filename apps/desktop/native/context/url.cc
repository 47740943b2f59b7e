#include "apps/desktop/native/context/url.h"

#include <cctype>
#include <charconv>

namespace zantry {

std::expected<Url, std::string> parse_absolute_url(std::string_view text) {
  Url url;
  // The text is kept unchanged, so two inputs that differ only in case give different Urls under
  // the defaulted ==.
  url.text = std::string(text);
  std::size_t colon = text.find("://");
  // colon of 0 means the scheme is empty.
  if (colon == 0 || colon == std::string_view::npos) return std::unexpected("not an absolute URL");
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The first scheme character must be a letter. Later ones may also be digits, '+', '-' or '.'.
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::unexpected("invalid scheme");
    url.scheme += static_cast<char>(std::tolower(c));
  }
  std::string_view rest = text.substr(colon + 3);
  std::size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return std::unexpected("user information not supported");
  // The last colon splits off the port: localhost:8080 gives host localhost and port 8080.
  std::size_t port_colon = authority.rfind(':');
  std::string_view host = authority.substr(0, port_colon);
  if (port_colon != std::string_view::npos) {
    std::string_view digits = authority.substr(port_colon + 1);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars into uint16 fails on 65536 or a sign. Empty and partly numeric ports such as 80x
    // are refused, while port 0 passes.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected("invalid port");
    }
    url.port = port;
  }
  if (host.empty()) return std::unexpected("empty host");
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.')) return std::unexpected("invalid host");
    url.host += static_cast<char>(std::tolower(u));
  }
  return url;
}

}  // namespace zantry
