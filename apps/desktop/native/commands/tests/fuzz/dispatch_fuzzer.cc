// Calls invoke_handler with a command name and argument bytes from the fuzzer, against
// fake bodies. The first byte says how: whether the payload is raw bytes, the table's
// name has one byte changed, and the bodies fail or throw. The second picks the name
// from as many slots as the table has names, plus one (slot 0) for the bytes up to the
// first line feed. Every accepted call must be answered exactly once, tasks included; a
// refused name must be answered never.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/commands/dispatcher_internal.h"
#include "apps/desktop/native/commands/tests/fake_bodies.h"

std::string_view zantry::app_version() { return "0.1.2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  const auto names = zantry::command_names();
  // The pick is one byte: past its reach some commands would never be picked by name.
  if (names.size() + 1 > std::numeric_limits<std::uint8_t>::max() + 1u) {
    std::fputs("dispatch_fuzzer: the table outgrew the pick byte\n", stderr);
    std::abort();
  }
  std::string name;
  const std::size_t pick = data[1] % (names.size() + 1);
  const int variant = (mode >> 5) & 3;  // 1: name with one byte changed, 2: raw-bytes payload
  if (pick > 0) {
    name = names[pick - 1];
    if (variant == 1 && !rest.empty()) name[static_cast<std::uint8_t>(rest[0]) % name.size()] ^= rest[0] | 1;
  } else {
    auto nl = rest.find('\n');
    name = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }

  zantry::testing::FakeBodies bodies;
  if (mode & 0x80) bodies.fail = "refused by the body";
  if ((mode & 0x80) && variant == 3) bodies.throw_text = "thrown by the body";
  zantry::testing::ManualTaskRunner tasks;
  int outcomes = 0;
  zantry::CommandCall call{name, std::string(rest), variant == 2,
                           [&](zantry::CommandOutcome) { ++outcomes; }};

  const bool accepted = zantry::invoke_handler(std::move(call), bodies, tasks);
  tasks.run_all();
  if (outcomes != (accepted ? 1 : 0)) std::abort();
  return 0;
}
