// Text helpers for outside input: Unicode White_Space trimming, lossy UTF-8 decoding
// and ASCII case folding. All operate on UTF-8 byte strings.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zantry {

// Removes leading and trailing characters with the Unicode White_Space property
// (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). Invalid UTF-8 is never treated as white space.
std::string_view trim_unicode(std::string_view text);

// True when nothing is left after trim_unicode.
inline bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// The pieces between runs of Unicode White_Space (as trim_unicode), so leading and
// trailing white space never make empty pieces. Views into `text`.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
std::string lossy_utf8(std::span<const unsigned char> bytes);

// True when the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Decodes the character at byte `pos` into `cp` and returns its length in bytes, or 0
// when the bytes there are not valid UTF-8.
std::size_t utf8_char_at(std::string_view text, std::size_t pos, char32_t& cp);

std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace zantry
