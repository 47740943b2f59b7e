// Disks that fill up, for tests of saves that fail for want of space: a small tmpfs
// mounted in a private mount namespace of a child process, so the mount is gone with
// the child and never seen outside it (needs root); or a lowered file-size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zantry::testing {

// Runs `body` in a child with a private mount namespace and a tmpfs of `size` ("64k")
// mounted on the folder `at`; the child's answer: empty when all went as it should,
// else what did not (the body's own text, or why the child could not run it).
std::string in_full_file_system(const std::filesystem::path& at, const char* size,
                                const std::function<std::string()>& body);

// The free blocks of the file system holding `at`; 0 when it cannot be read.
std::uint64_t free_blocks(const std::filesystem::path& at);

// Lowers the file-size limit for its lifetime: a write reaching it stops short and the
// next one fails with EFBIG, as on a disk that fills up. The limit's signal is ignored
// meanwhile, so the error comes back instead of ending the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};

}  // namespace zantry::testing
