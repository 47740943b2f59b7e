/*
 * Parses and matches glob patterns. parse only checks that every class closes and no escape is
 * trailing, then keeps the text unchanged. matches re-reads that text on each call and relies on
 * those checks: class_end always finds a close, and an escape always has a next character.
 */
#include "apps/desktop/native/context/glob_pattern.h"

#include <vector>

namespace zantry {

namespace {

// One class "[...]" starting at p[i] == '['; sets `end` past its "]". False if unclosed.
bool class_end(std::string_view p, std::size_t i, std::size_t& end) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '!') ++j;
  // So "[]]" is a class holding "]", and "[!]a]" is a negated class of "]" and "a".
  if (j < p.size() && p[j] == ']') ++j;  // a leading "]" is a member
  while (j < p.size() && p[j] != ']') ++j;
  if (j >= p.size()) return false;
  end = j + 1;
  return true;
}

bool class_matches(std::string_view cls, char c) {
  // cls is "[...]" whole.
  std::size_t j = 1;
  bool negate = false;
  if (cls[j] == '!') {
    negate = true;
    ++j;
  }
  bool hit = false;
  std::size_t last = cls.size() - 1;
  for (bool first = true; j < last; first = false) {
    if (cls[j] == ']' && !first) break;
    // A range needs its end before the closing bracket, so in "[a-]" the "-" is a plain member.
    if (j + 2 < last && cls[j + 1] == '-') {
      if (c >= cls[j] && c <= cls[j + 2]) hit = true;
      j += 3;
    } else {
      if (c == cls[j]) hit = true;
      ++j;
    }
  }
  // Negation flips the hit: "[!a-c]" matches "d" but not "b".
  return hit != negate;
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::parse(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) return std::unexpected("pattern ends in an escape");
      ++i;
    } else if (pattern[i] == '[') {
      std::size_t end = 0;
      if (!class_end(pattern, i, end)) return std::unexpected("unclosed character class");
      i = end - 1;
    }
  }
  return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view text) const {
  std::string_view p = pattern_;
  // Iterative match with one backtrack point for the last "*".
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < text.size()) {
    bool advanced = false;
    if (pi < p.size()) {
      char pc = p[pi];
      if (pc == '*') {
        star_p = ++pi;
        star_t = ti;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++ti;
        advanced = true;
      } else if (pc == '[') {
        std::size_t end = 0;
        class_end(p, pi, end);
        if (class_matches(p.substr(pi, end - pi), text[ti])) {
          pi = end;
          ++ti;
          advanced = true;
        }
      } else {
        std::size_t lit = pi;
        if (pc == '\\') ++lit;
        if (p[lit] == text[ti]) {
          pi = lit + 1;
          ++ti;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (star_p == std::string_view::npos) return false;
    // On a mismatch, retry just after the last "*" with that star taking one more text character.
    // For "*b" against "ab", "b" first fails on "a", then the retry resumes at text index 1 and
    // matches.
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace zantry
