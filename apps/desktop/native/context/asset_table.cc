/*
 * Looks up and serves the embedded front-end files. serve_asset normalises a request path into a
 * key and tries up to four lookups in the sorted table with find. It then inflates the chosen
 * entry's Brotli stream with decode_brotli and labels it with content_type_for. Nothing here
 * changes the table.
 */
#include "apps/desktop/native/context/asset_table.h"
#include "apps/desktop/native/context/asset_table_internal.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace zantry {

// The binary search relies on files_ being sorted by path with each path once. A near miss from
// lower_bound is rejected by the exact comparison.
const AssetFile* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const AssetFile& file, std::string_view p) { return file.path < p; });
  if (it == files_.end() || it->path != path) return nullptr;
  return &*it;
}

namespace {

// "a//b/./c" -> "/a/b/c": empty and "." parts say nothing about which file is meant.
std::string normalised_key(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // For example, "./a//b" yields "/a/b". A path made only of slashes and dots yields "/".
    if (part.empty() || part == ".") continue;
    key += '/';
    key += part;
  }
  return key.empty() ? std::string("/") : key;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// The type is chosen from the last path part's ending; anything unlisted is sent as a generic byte
// stream.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [ext, type] : kTypes) {
    // The extension must follow at least one character, so a file named ".html" gets the generic
    // type.
    if (ends_with(name, ext) && name.size() > ext.size()) return type;
  }
  return "application/octet-stream";
}

std::string message(const AssetError& error) { return error.detail; }

std::expected<std::string, AssetError> decode_brotli(std::span<const std::uint8_t> stream,
                                                     std::size_t expected_size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::unexpected(AssetError{"brotli decoder could not be created"});
  std::string out;
  // The buffer starts at no fewer than 1024 bytes, so the doubling below never starts from zero.
  out.resize(std::max<std::size_t>(expected_size, 1024));
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // The buffer grows only when the decoder has filled it completely.
    if (written == out.size()) out.resize(out.size() * 2);
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The output position is recomputed from the space the decoder left unused.
    written = out.size() - avail_out;
  }
  BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(state);
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT means the stream ended before the decoder finished. Any other failure is
  // described by the decoder's own error code.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    const char* why = result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT ? "stream is truncated"
                                                                       : BrotliDecoderErrorString(code);
    return std::unexpected(AssetError{std::string("brotli stream does not decode: ") + why});
  }
  // A stream that finishes with input still left over is refused as well.
  if (avail_in != 0) return std::unexpected(AssetError{"brotli stream has trailing bytes"});
  // decoded_size only sizes the first buffer; the result is cut to the bytes actually written.
  out.resize(written);
  return out;
}

std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  // "/docs/" becomes "docs" and then the key "/docs". The lookups try "/docs", "/docs.html",
  // "/docs/index.html" and finally "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.remove_prefix(1);
  }
  const std::string key = normalised_key(path);
  const AssetFile* hit = table.find(key);
  if (hit == nullptr) hit = table.find(key + ".html");
  if (hit == nullptr) hit = table.find(key + "/index.html");
  // Every unknown path falls back to the index page, so a request fails here only when the table
  // has no "/index.html".
  if (hit == nullptr) hit = table.find("/index.html");
  if (hit == nullptr) return std::unexpected(AssetError{"no embedded file for " + std::string(request_path)});

  auto bytes = decode_brotli(hit->data, hit->decoded_size);
  // The error names the entry that failed to decode, not the path that was requested.
  if (!bytes) return std::unexpected(AssetError{std::string(hit->path) + ": " + bytes.error().detail});
  return ServedAsset{hit->path, content_type_for(hit->path), std::move(*bytes)};
}

}  // namespace zantry
