// How the dispatch fuzzer reads its input: the first byte says how to call (whether the
// payload is raw bytes, the table's name has one byte changed, the bodies fail or throw);
// the second picks the command from as many slots as the table has names, plus one
// (slot 0) for the name written in the input itself, up to its first line feed. Its
// seeds use slot 0, so they name their command whatever the table's order. Apart from
// the fuzzer so that a test can show every command of the table is picked by some byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zantry::testing {

// The table's name that `byte` picks, or none for the name written in the input.
inline std::optional<std::string_view> picked_command(std::uint8_t byte,
                                                      std::span<const std::string_view> names) {
  const std::size_t slot = byte % (names.size() + 1);
  if (slot == 0) return std::nullopt;
  return names[slot - 1];
}

struct FuzzCall {
  std::uint8_t mode = 0;
  std::string name;
  std::string_view payload;
  bool picked = false;  // from the table, not written in the input
};

// Nothing for an input shorter than the two bytes.
inline std::optional<FuzzCall> read_fuzz_call(std::string_view input,
                                              std::span<const std::string_view> names) {
  if (input.size() < 2) return std::nullopt;
  FuzzCall call{static_cast<std::uint8_t>(input[0]), {}, input.substr(2), false};
  if (auto picked = picked_command(static_cast<std::uint8_t>(input[1]), names)) {
    call.name = *picked;
    call.picked = true;
    return call;
  }
  const auto nl = call.payload.find('\n');
  call.name = call.payload.substr(0, nl);
  call.payload = nl == std::string_view::npos ? std::string_view() : call.payload.substr(nl + 1);
  return call;
}

}  // namespace zantry::testing
