// The restore-record reader on arbitrary text: what it reads writes back to a text that
// reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/sharing/ics_restore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = zantry::parse_ics_restore(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  auto text = zantry::serialize_ics_restore(*record);
  if (!text) std::abort();
  auto again = zantry::parse_ics_restore(*text);
  if (!again || *again != *record) std::abort();
  return 0;
}
