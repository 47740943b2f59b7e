// The serving steps of the asset table, reached from outside only by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/native/context/asset_table.h"

namespace zantry {

// The content type that a file name gives; "application/octet-stream" when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// Decodes one Brotli stream completely; `expected_size` is a hint for the buffer.
[[nodiscard]] std::expected<std::string, AssetError> decode_brotli(std::span<const std::uint8_t> stream,
                                                                   std::size_t expected_size = 0);

}  // namespace zantry
