// Glob patterns for window and web-view labels: "*" any run, "?" one character,
// "[abc]", "[a-z]" and "[!a]" classes, "\" escapes the next character.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zantry {

class GlobPattern {
 public:
  // Fails on an unclosed class or a trailing "\".
  [[nodiscard]] static std::expected<GlobPattern, std::string> parse(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }
  bool operator==(const GlobPattern&) const = default;

 private:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace zantry
