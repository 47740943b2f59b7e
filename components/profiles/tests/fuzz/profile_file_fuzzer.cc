// The profiles-file reader on arbitrary text: what it reads writes back to a text that
// reads as the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/profiles/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = zantry::parse_profile_file(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!file) return 0;
  auto text = zantry::serialize_profile_file(*file);
  if (!text) std::abort();
  auto again = zantry::parse_profile_file(*text);
  if (!again || *again != *file) std::abort();
  return 0;
}
