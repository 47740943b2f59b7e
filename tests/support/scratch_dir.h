// A fresh folder for one test, "<stem>-XXXXXX" under `parent` (the system's temporary
// folder by default), removed with everything in it when the object goes. The
// constructor throws std::runtime_error when no folder can be made.
#pragma once

#include <filesystem>
#include <string_view>

namespace zantry::testing {

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view stem,
                      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zantry::testing
