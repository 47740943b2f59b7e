#include "apps/desktop/native/context/tools/win_resource_files.h"

#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "apps/desktop/native/context/semver.h"
#include "common/byte_order.h"

namespace zantry {
namespace {

// The version block's identity; the version itself is the build's one setting.
constexpr std::string_view kCompanyName = "melvo";
constexpr std::string_view kProductName = "Zantry";
constexpr int kIconGroupId = 32512;  // the id Windows looks up as the application icon

using Bytes = std::vector<std::uint8_t>;

void put_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}

void put_chunk(Bytes& png, std::string_view type, std::span<const std::uint8_t> data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  std::size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  auto chunk = std::span(png).subspan(start);
  put_be32(png, static_cast<std::uint32_t>(::crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
}

// A zlib stream at the best compression, as PNG's image data expects.
std::optional<Bytes> zlib_compressed(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// 8-bit RGBA, no interlace; every row with filter type 0 (none).
std::optional<Bytes> png_from_rgba(const IconImage& icon) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_be32(header, icon.width);
  put_be32(header, icon.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", header);

  std::size_t row = std::size_t{icon.width} * 4;
  Bytes raw;
  for (std::size_t y = 0; y < icon.height; ++y) {
    raw.push_back(0);
    auto line = icon.rgba.subspan(y * row, row);
    raw.insert(raw.end(), line.begin(), line.end());
  }
  auto data = zlib_compressed(raw);
  if (!data) return std::nullopt;
  put_chunk(png, "IDAT", *data);
  put_chunk(png, "IEND", {});
  return png;
}

// An icon file with one entry whose image is the PNG.
Bytes ico_with_png(const IconImage& icon, const Bytes& png) {
  Bytes ico;
  put_le16(ico, 0);                                      // reserved
  put_le16(ico, 1);                                      // icon
  put_le16(ico, 1);                                      // one image
  ico.push_back(static_cast<std::uint8_t>(icon.width));  // 0 would mean 256
  ico.push_back(static_cast<std::uint8_t>(icon.height));
  ico.push_back(0);   // no palette
  ico.push_back(0);   // reserved
  put_le16(ico, 1);   // colour planes
  put_le16(ico, 32);  // bits a pixel
  put_le32(ico, static_cast<std::uint32_t>(png.size()));
  put_le32(ico, 6 + 16);  // the image follows the header and its one entry
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// No trustInfo: the process runs with the rights of the user who starts it.
constexpr std::string_view kManifest = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)";

// A string literal of the resource script: quotes doubled, backslashes escaped.
std::string rc_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Numbers only: the resource compiler runs without the Windows headers. Language
// neutral (0, 0) with the Unicode code page 1200 (0x04b0).
std::string rc_script(const SemVer& v, std::string_view version) {
  std::string fixed = fmt::format("{},{},{},0", v.major, v.minor, v.patch);
  std::string strings;
  for (auto [key, value] : {std::pair{"CompanyName", kCompanyName},
                            {"FileDescription", kProductName},
                            {"FileVersion", version},
                            {"ProductName", kProductName},
                            {"ProductVersion", version}}) {
    strings += fmt::format("      VALUE {}, {}\n", rc_string(key), rc_string(value));
  }
  return fmt::format(
      "LANGUAGE 0, 0\n"
      "\n"
      "{} ICON \"zantry.ico\"\n"
      "\n"
      "1 24 \"zantry.manifest\"\n"
      "\n"
      "1 VERSIONINFO\n"
      "FILEVERSION {}\n"
      "PRODUCTVERSION {}\n"
      "FILEFLAGSMASK 0x3f\n"
      "FILEFLAGS 0x0\n"
      "FILEOS 0x40004\n"  // 32-bit Windows on Windows NT
      "FILETYPE 0x1\n"    // application
      "FILESUBTYPE 0x0\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      "    BLOCK \"000004b0\"\n"
      "    BEGIN\n"
      "{}"
      "    END\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n"
      "  BEGIN\n"
      "    VALUE \"Translation\", 0x0, 0x4b0\n"
      "  END\n"
      "END\n",
      kIconGroupId, fixed, fixed, strings);
}

}  // namespace

std::expected<WinResourceFiles, std::string> win_resource_files(std::string_view version,
                                                                const IconImage& icon) {
  auto parsed = parse_semver(version);
  // A fixed version is four 16-bit numbers and has no room for pre-release or build tags.
  if (!parsed || parsed->major > 0xffff || parsed->minor > 0xffff || parsed->patch > 0xffff ||
      !parsed->pre.empty() || !parsed->build.empty()) {
    return std::unexpected(fmt::format("version {} does not fit a Windows fixed version", version));
  }
  auto png = png_from_rgba(icon);
  if (!png) return std::unexpected(std::string("cannot compress the icon image"));
  return WinResourceFiles{ico_with_png(icon, *png), std::string(kManifest), rc_script(*parsed, version)};
}

}  // namespace zantry
