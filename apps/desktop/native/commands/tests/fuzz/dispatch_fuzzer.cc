// Calls invoke_handler with a command name and argument bytes from the fuzzer, against
// fake bodies; the input's form is dispatch_input.h's. Every accepted call must be
// answered exactly once, tasks included; a refused name must be answered never.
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
#include "apps/desktop/native/commands/tests/fuzz/dispatch_input.h"

std::string_view zantry::app_version() { return "0.1.2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto names = zantry::command_names();
  // The pick is one byte: past its reach some commands would never be picked by name.
  if (names.size() + 1 > std::numeric_limits<std::uint8_t>::max() + 1u) {
    std::fputs("dispatch_fuzzer: the table outgrew the pick byte\n", stderr);
    std::abort();
  }
  auto read =
      zantry::testing::read_fuzz_call(std::string_view(reinterpret_cast<const char*>(data), size), names);
  if (!read) return 0;
  const std::uint8_t mode = read->mode;
  std::string name = std::move(read->name);
  const std::string_view rest = read->payload;
  const int variant = (mode >> 5) & 3;  // 1: name with one byte changed, 2: raw-bytes payload
  if (read->picked && variant == 1 && !rest.empty())
    name[static_cast<std::uint8_t>(rest[0]) % name.size()] ^= rest[0] | 1;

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
