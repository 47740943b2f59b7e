/*
 * Makes the folder with mkdtemp, which fills in the X's in place, and deletes its whole tree on
 * destruction.
 */
#include "tests/support/scratch_dir.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/os_error.h"

namespace zantry::testing {

ScratchDir::ScratchDir(std::string_view stem, const std::filesystem::path& parent) {
  std::string pattern = (parent / (std::string(stem) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    const int code = errno;
    throw std::runtime_error("mkdtemp " + pattern + ": " + os_error_text(code));
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zantry::testing
