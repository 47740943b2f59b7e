// Captured command output for the reader tests, from tests/fixtures/.
#pragma once

#include <string>

#include "tests/support/test_helpers.h"

namespace zantry::testing {

inline std::string read_fixture(const std::string& name) {
  return read_file(source_path("components/failsafe/tests/fixtures") / name);
}

// The same text with Windows line ends.
inline std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace zantry::testing
