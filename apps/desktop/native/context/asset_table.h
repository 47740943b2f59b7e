// The embedded front end: the page, script and stylesheet of the web build, each stored
// as one Brotli stream in the program's read-only data, with the SHA-256 policy hash of
// the script. The table itself is generated from the front end's build output when the
// program is built (embedded_asset_table).
//
// An AssetTable only refers to static data; copying or moving it copies a few views.
// It never changes, so any thread may read it at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zantry {

struct AssetFile {
  std::string_view path;               // from the site root, with a leading "/"
  std::span<const std::uint8_t> data;  // one Brotli stream
  std::size_t decoded_size = 0;        // the file's own length, to size the answer
};

enum class PolicyHashKind : std::uint8_t { Script = 0, Style = 1 };

// text: "'sha256-" + Base64 of the SHA-256 digest of the decoded file + "'".
struct PolicyHash {
  PolicyHashKind kind = PolicyHashKind::Script;
  std::string_view text;
};

class AssetTable {
 public:
  AssetTable() = default;
  // `files` must be sorted by path, each path once.
  AssetTable(std::span<const AssetFile> files, std::span<const PolicyHash> global_hashes)
      : files_(files), global_hashes_(global_hashes) {}

  // The entry stored under exactly this path, or nullptr.
  [[nodiscard]] const AssetFile* find(std::string_view path) const;

  std::span<const AssetFile> files() const { return files_; }
  // The hashes of every page; no page has hashes of its own.
  std::span<const PolicyHash> global_hashes() const { return global_hashes_; }

 private:
  std::span<const AssetFile> files_;
  std::span<const PolicyHash> global_hashes_;
};

// The table of the front end this program was built with.
AssetTable embedded_asset_table();

// One answer to a request of the window. The page goes out exactly as stored: no
// content-security-policy header or element is added, so there are no headers here.
struct ServedAsset {
  std::string_view path;          // the table entry that answered
  std::string_view content_type;  // e.g. "text/html", "text/javascript", "text/css"
  std::string bytes;              // the decoded file
};

struct AssetError {
  std::string detail;
};

// The text a failed request of the window ends with.
[[nodiscard]] std::string message(const AssetError& error);

// Answers a request for `request_path` (the URL's path, percent-decoded, without query):
// one trailing "/" is dropped; an empty path means "index.html"; the path's parts form
// the key "/a/b"; the key, then key + ".html", then key + "/index.html", then
// "/index.html" are looked up and the first hit is decoded. Fails only when all four
// miss or the stored stream does not decode.
[[nodiscard]] std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table,
                                                                 std::string_view request_path);

}  // namespace zantry
