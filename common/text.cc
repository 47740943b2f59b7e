/*
 * Text helpers over UTF-8 byte strings. decode_at reads one character under strict rules,
 * rejecting overlong forms, surrogates and values past U+10FFFF, and reports the length of any
 * invalid part. Trimming, splitting, validation and lossy conversion all walk the text with it,
 * and invalid bytes never count as white space. The ASCII case helpers change only A-Z.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace zantry {
namespace {

// Matches the Unicode White_Space set. The highest member is U+3000, so each one takes at most 3
// bytes, which the backward scan in trim_unicode relies on.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one character at `pos`. Returns its length, or 0 with `bad` set to the
// length of the maximal invalid subpart (the Unicode practice for U+FFFD: a lone
// lead byte or truncated sequence is one error, each stray byte another).
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  // bad starts at 1, so a lead byte that fails alone is one error. For "\xC0\xAF", C0 is one error
  // and the stray AF another.
  bad = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above exceed U+10FFFF, so they
  // reach the final else.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // lo and hi limit only the second byte. E0 needs A0-BF to avoid overlong forms, ED stops at 9F
    // to exclude surrogates, F0 needs 90 or more, and F4 stops at 8F.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Keeps the lead byte's payload bits: for len 2 the mask is 0xFF >> 3 = 0x1F, for 3 it is 0x0F,
  // and for 4 it is 0x07.
  char32_t value = b0 & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    // A sequence cut off by the end returns 0 with bad covering the bytes matched so far. So
    // "\xE2\x82" followed by "x" is one 2-byte error.
    if (pos + i >= s.size()) return 0;
    unsigned char b = byte(pos + i);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    value = (value << 6) | (b & 0x3F);
    // bad grows only after a byte is accepted, so it is the valid prefix length. "\xED\xA0\x80"
    // fails at A0 with bad 1 and gives three errors.
    bad = i + 1;
  }
  cp = value;
  return len;
}

// Writes a code point as 1 to 4 bytes; U+FFFD becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Gives 0 for an invalid sequence and drops the length of the bad part. pos must lie inside text,
// because the first byte is read unchecked.
std::size_t utf8_char_at(std::string_view text, std::size_t pos, char32_t& cp) {
  std::size_t bad = 0;
  return decode_at(text, pos, cp, bad);
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t cp;
    std::size_t bad;
    std::size_t len = decode_at(text, begin, cp, bad);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  // Every White_Space character is at most 3 bytes: try each length back from the end.
  while (end > begin) {
    std::size_t len = 0;
    for (std::size_t n = 1; n <= 3 && n <= end - begin; ++n) {
      char32_t cp;
      std::size_t bad;
      if (decode_at(text, end - n, cp, bad) == n && is_white_space(cp)) {
        len = n;
        break;
      }
    }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    std::size_t bad;
    std::size_t len = decode_at(text, pos, cp, bad);
    bool space = len != 0 && is_white_space(cp);
    // An invalid part counts as content and is stepped over by its bad length, so it becomes part
    // of a piece.
    if (len == 0) len = bad;
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  // Closes a piece that runs to the end of the text.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    std::size_t bad;
    std::size_t len = decode_at(bytes, pos, cp, bad);
    if (len) {
      // Valid sequences are copied unchanged; each maximal invalid part becomes one U+FFFD.
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      append_utf8(out, 0xFFFD);
      pos += bad;
    }
  }
  return out;
}

std::string lossy_utf8(std::span<const unsigned char> bytes) {
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    std::size_t bad;
    std::size_t len = decode_at(text, pos, cp, bad);
    if (!len) return false;
    pos += len;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Only A-Z change, so lowering keeps the length and non-ASCII bytes must match exactly.
  // Comparing sizes first skips the copies when lengths differ.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace zantry
