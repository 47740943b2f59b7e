// An absolute URL of the simple form scheme://host[:port]/path, enough for the
// addresses the context holds (the development server's).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zantry {

struct Url {
  std::string scheme;  // lower case
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // "/" at least
  std::string text;  // as parsed

  bool operator==(const Url&) const = default;
};

[[nodiscard]] std::expected<Url, std::string> parse_absolute_url(std::string_view text);

}  // namespace zantry
