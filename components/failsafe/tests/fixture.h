// Captured command output for the reader tests, from tests/fixtures/.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zantry::testing {

inline std::string read_fixture(const std::string& name) {
  const char* root = std::getenv("ZANTRY_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/components/failsafe/tests/fixtures/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
