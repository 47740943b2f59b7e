// The release-manifest reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/update/latest_manifest.h"

// The result is discarded; a run passes when any byte input returns without crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zantry::parse_latest_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
