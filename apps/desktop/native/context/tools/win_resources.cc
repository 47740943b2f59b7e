// Build tool: writes the Windows executable resources (win_resource_files.h) into a
// folder, for the resource compiler to turn into a COFF object:
//   zantry.ico, zantry.manifest, zantry.rc
//
//   win_resources <output folder>
//
// The rc script names the other two files relative to the output folder, so the
// resource compiler runs there. Fails (exit 1, a line on stderr) when the version does
// not fit a Windows fixed version or a file cannot be written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/native/context/app_context.h"
#include "apps/desktop/native/context/tools/win_resource_files.h"
#include "common/app_version.h"

namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}
bool write_file(const fs::path& file, std::string_view text) {
  return write_file(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win_resources <output folder>\n");
    return 1;
  }
  fs::path dir = argv[1];
  auto files = zantry::win_resource_files(zantry::app_version(), zantry::default_window_icon());
  if (!files) {
    std::fprintf(stderr, "win_resources: %s\n", files.error().c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!write_file(dir / "zantry.ico", files->ico) || !write_file(dir / "zantry.manifest", files->manifest) ||
      !write_file(dir / "zantry.rc", files->rc)) {
    std::fprintf(stderr, "win_resources: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
