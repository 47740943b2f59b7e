// The Windows resource object as the build made it, read back through its COFF .rsrc
// section: the icon group with the window icon's pixels, the version block and the
// manifest. And the generator's own output: the versions it refuses, the icon file.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "apps/desktop/native/context/app_context.h"
#include "apps/desktop/native/context/tools/win_resource_files.h"
#include "common/byte_order.h"

#ifndef ZANTRY_WIN_RESOURCES_OBJECT
#error "ZANTRY_WIN_RESOURCES_OBJECT must name the built resource object"
#endif

namespace zantry {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Windows resource type ids: 3 is an icon image, 14 the icon group that indexes the images, 16 the
// version block and 24 the manifest. These are the ids found at the first level of the resource
// directory.
constexpr std::uint32_t kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;

// Little-endian reads with bounds: le16 throws std::out_of_range when its two bytes pass the end.
// le32 is built from two le16 reads and fails the same way, so a short or damaged object raises an
// exception instead of being read past its end.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("read past the end");
  return b[at] | (std::uint32_t{b[at + 1]} << 8);
}
// The low half comes first, so the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// A number at a byte offset, with what it means, for tables of a header's fields.
struct Field {
  std::size_t at;
  std::uint32_t value;
  const char* name;
};

// The bound is written as n > size - at, so a huge n cannot overflow at + n. With at equal to the
// size and n of zero, the result is an empty span.
std::span<const std::uint8_t> slice(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  if (at > b.size() || n > b.size() - at) throw std::out_of_range("slice past the end");
  return b.subspan(at, n);
}

// Holds one resource's language id and its own copy of the bytes, which stays valid after the file
// buffer is gone.
struct Resource {
  std::uint32_t language = 0;
  Bytes data;
};
using ResourceKey = std::pair<std::uint32_t, std::uint32_t>;  // type, id

// The resources of an object's .rsrc section, by type and id. In an object file each
// data entry's address is the offset into the section, with a relocation that the
// linker turns into an image address; every entry must have that relocation.
std::map<ResourceKey, Resource> read_resources(const Bytes& file) {
  if (le16(file, 0) != 0x8664) throw std::runtime_error("not an x86-64 COFF object");
  // COFF file header: the section count is at 2 and the optional header's size at 16.
  std::size_t sections = le16(file, 2), optional = le16(file, 16);
  std::optional<std::size_t> header;
  for (std::size_t i = 0; i < sections; ++i) {
    // Section headers are 40 bytes each and follow the 20-byte file header and the optional
    // header.
    std::size_t at = 20 + optional + 40 * i;
    // The name field is eight bytes padded with zeros. If more than one section matches, the last
    // one wins.
    if (std::memcmp(slice(file, at, 8).data(), ".rsrc\0\0\0", 8) == 0) header = at;
  }
  if (!header) throw std::runtime_error("no .rsrc section");
  // A section header holds its raw data's file offset at 20 and its size at 16. From here on,
  // every offset is relative to the .rsrc section's bytes.
  auto rsrc = slice(file, le32(file, *header + 20), le32(file, *header + 16));
  std::set<std::uint32_t> relocated;
  // The relocation count is at 32 and the table's file offset at 24. Each relocation is 10 bytes:
  // an address inside the section, a symbol index, then a 16-bit type at 8. Only type 3 addresses
  // are collected, to be matched against the data entries below.
  for (std::size_t i = 0, n = le16(file, *header + 32); i < n; ++i) {
    std::size_t at = le32(file, *header + 24) + 10 * i;
    if (le16(file, at + 8) == 3) relocated.insert(le32(file, at));  // IMAGE_REL_AMD64_ADDR32NB
  }

  // Three levels: type, id, language; only numeric ids.
  auto entries = [&](std::uint32_t dir) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // A directory is a 16-byte header whose counts of named and id entries sit at 12 and 14. It is
    // followed by 8-byte entries, each a name or id and then an offset. Any named entry ends the
    // read with an exception.
    std::size_t count = le16(rsrc, dir + 12) + le16(rsrc, dir + 14);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t name = le32(rsrc, dir + 16 + 8 * i), target = le32(rsrc, dir + 20 + 8 * i);
      if (name & 0x80000000u) throw std::runtime_error("a named resource");
      out.emplace_back(name, target);
    }
    return out;
  };
  std::map<ResourceKey, Resource> found;
  for (auto [type, ids] : entries(0)) {
    // The high bit of an entry's offset marks a subdirectory, so it is masked off before use. At
    // the language level the offset points to a data entry instead.
    for (auto [id, languages] : entries(ids & 0x7fffffffu)) {
      for (auto [language, leaf] : entries(languages & 0x7fffffffu)) {
        // A data entry begins with its data address, so its relocation sits at the entry's own
        // offset within the section.
        if (!relocated.contains(leaf)) throw std::runtime_error("a data entry without relocation");
        // A data entry holds the data's offset into the section at 0 and its byte count at 4.
        auto data = slice(rsrc, le32(rsrc, leaf), le32(rsrc, leaf + 4));
        // try_emplace keeps the first entry and returns false when a second language appears under
        // the same type and id, which is treated as an error.
        if (!found.try_emplace({type, id}, Resource{language, Bytes(data.begin(), data.end())}).second) {
          throw std::runtime_error("a resource in two languages");
        }
      }
    }
  }
  return found;
}

// One node of a version block: a key, a text or binary value, children.
struct VersionNode {
  std::string key;
  // Raw value bytes, kept for text nodes too, where they still include the terminator.
  Bytes value;
  std::u16string text;  // the value of a text node, without its terminator
  std::vector<VersionNode> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Every node has the same layout: a 16-bit total length, a value length, a type (1 for text), a
// zero-terminated UTF-16 key, then the value and the children, each padded to four bytes.
VersionNode read_version_node(std::span<const std::uint8_t> b) {
  std::size_t length = le16(b, 0), value_length = le16(b, 2);
  bool is_text = le16(b, 4) == 1;
  // Callers pass everything from the node's start onward, so narrowing to this node's own length
  // keeps its reads and its children's reads out of the siblings.
  b = slice(b, 0, length);
  VersionNode node;
  std::size_t at = 6;
  // Each UTF-16 code unit of the key is cast down to one char, which is enough for the ASCII keys
  // looked up here.
  for (std::uint32_t c; (c = le16(b, at)) != 0; at += 2) node.key += static_cast<char>(c);
  // Skips the terminator, then pads. For VS_VERSION_INFO's 15 units, the terminator is at 36, so
  // the value starts at align4(38) = 40.
  at = align4(at + 2);
  // For text the value length counts UTF-16 units, otherwise bytes, so text takes twice that many
  // bytes.
  std::size_t value_bytes = is_text ? 2 * value_length : value_length;
  auto value = slice(b, at, value_bytes);
  node.value.assign(value.begin(), value.end());
  // Text stops at the first zero unit or at the value's end, whichever comes first.
  for (std::size_t i = 0; is_text && i + 2 <= value_bytes && le16(value, i) != 0; i += 2) {
    node.text += static_cast<char16_t>(le16(value, i));
  }
  // Children start after the padded value, and each one advances by its own padded length up to
  // the node's end. With a 52-byte value at 40, the first child starts at 92.
  for (at = align4(at + value_bytes); at < length; at = align4(at + le16(b, at))) {
    node.children.push_back(read_version_node(b.subspan(at)));
  }
  return node;
}

// A linear search that returns the first child with the key, or nullptr when none matches.
const VersionNode* child(const VersionNode& node, std::string_view key) {
  for (const auto& c : node.children) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

class WinResources : public ::testing::Test {
 protected:
  // Reads and parses the object once for the whole suite. A failing ASSERT here only returns and
  // leaves resources_ null, which SetUp then reports in every test.
  static void SetUpTestSuite() {
    std::ifstream in(ZANTRY_WIN_RESOURCES_OBJECT, std::ios::binary);
    ASSERT_TRUE(in) << ZANTRY_WIN_RESOURCES_OBJECT;
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    resources_ = new std::map<ResourceKey, Resource>(read_resources(file));
  }
  void SetUp() override { ASSERT_NE(resources_, nullptr) << "the object was not read"; }
  // Throws rather than asserting, so a missing resource ends the test through gtest's exception
  // handling.
  static const Resource& get(std::uint32_t type, std::uint32_t id) {
    auto it = resources_->find({type, id});
    if (it == resources_->end()) throw std::runtime_error("no such resource");
    return it->second;
  }
  static inline std::map<ResourceKey, Resource>* resources_ = nullptr;
};

// Four resources of four distinct types means exactly one of each, and every one must have
// language 0.
TEST_F(WinResources, HoldsTheIconGroupOneIconTheVersionBlockAndTheManifest) {
  std::set<std::uint32_t> types;
  for (const auto& [key, resource] : *resources_) {
    types.insert(key.first);
    EXPECT_EQ(resource.language, 0u) << "language neutral";
  }
  EXPECT_EQ(types, (std::set{kIcon, kGroupIcon, kVersion, kManifest}));
  EXPECT_EQ(resources_->size(), 4u);
}

TEST_F(WinResources, IconGroup32512IsOne32By32ImageWithTheWindowIconsPixels) {
  const Bytes& group = get(kGroupIcon, 32512).data;
  // A group is a 6-byte header plus one 14-byte entry per image, so a single image gives 20 bytes.
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(le16(group, 0), 0u);    // reserved
  EXPECT_EQ(le16(group, 2), 1u);    // icon
  ASSERT_EQ(le16(group, 4), 1u);    // one image
  EXPECT_EQ(group[6], 32);          // width
  EXPECT_EQ(group[7], 32);          // height
  EXPECT_EQ(group[8], 0);           // no palette
  EXPECT_EQ(le16(group, 10), 1u);   // planes
  EXPECT_EQ(le16(group, 12), 32u);  // bits a pixel
  // The entry's field at 18 is the id of the icon resource that holds the image. The 32-bit field
  // at 14 must equal that image's byte count.
  const Bytes& png = get(kIcon, le16(group, 18)).data;
  EXPECT_EQ(le32(group, 14), png.size());
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  ASSERT_NE(loader, nullptr) << error->message;
  bool decoded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  ASSERT_TRUE(decoded) << error->message;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(image), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 32);
  // Four 8-bit channels across 32 pixels make 128 bytes a row, the same row length used for
  // icon.rgba below.
  EXPECT_EQ(gdk_pixbuf_get_n_channels(image), 4);
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(image), 8);
  IconImage icon = default_window_icon();
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image));
  // The comparison goes row by row because the pixbuf's rowstride may be larger than 128, with
  // padding at the end of each row.
  for (std::size_t y = 0; y < 32; ++y) {
    EXPECT_EQ(std::memcmp(pixels + y * stride, icon.rgba.data() + y * 128, 128), 0) << "row " << y;
  }
  g_object_unref(loader);
}

TEST_F(WinResources, VersionBlockIsLanguageNeutralUnicodeWithTheFiveStrings) {
  // The block is resource 1 of type 16, and its root node is VS_VERSION_INFO.
  VersionNode root = read_version_node(get(kVersion, 1).data);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // 52 bytes are thirteen 32-bit fields, all checked in the table below.
  ASSERT_EQ(root.value.size(), 52u);
  for (Field f : {Field{0, 0xfeef04bd, "signature"},
                  {4, 0x00010000, "structure version"},
                  {8, 0x00000001, "file version 0.1"},
                  {12, 0x00020000, "file version 2.0"},
                  {16, 0x00000001, "product version 0.1"},
                  {20, 0x00020000, "product version 2.0"},
                  {24, 0x3f, "flags mask"},
                  {28, 0, "flags"},
                  {32, 0x40004, "OS: 32-bit Windows on NT"},
                  {36, 1, "type: application"},
                  {40, 0, "subtype"},
                  {44, 0, "date"},
                  {48, 0, "date"}}) {
    EXPECT_EQ(le32(root.value, f.at), f.value) << f.name;
  }

  const VersionNode* strings = child(root, "StringFileInfo");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 1u);
  // The table key is a language (0000) and a code page (04b0, which is 1200) written in hex.
  EXPECT_EQ(strings->children[0].key, "000004b0");
  std::map<std::string, std::u16string> values;
  for (const auto& s : strings->children[0].children) values[s.key] = s.text;
  EXPECT_EQ(values, (std::map<std::string, std::u16string>{{"CompanyName", u"melvo"},
                                                           {"FileDescription", u"Zantry"},
                                                           {"FileVersion", u"0.1.2"},
                                                           {"ProductName", u"Zantry"},
                                                           {"ProductVersion", u"0.1.2"}}));

  const VersionNode* vars = child(root, "VarFileInfo");
  ASSERT_NE(vars, nullptr);
  ASSERT_EQ(vars->children.size(), 1u);
  EXPECT_EQ(vars->children[0].key, "Translation");
  // Translation is two 16-bit words, language 0 then code page 0x04b0, stored little-endian as 00
  // 00 b0 04.
  EXPECT_EQ(vars->children[0].value, (Bytes{0x00, 0x00, 0xb0, 0x04}));
}

TEST_F(WinResources, ManifestDependsOnCommonControls6AndRequestsNoExecutionLevel) {
  const Bytes& data = get(kManifest, 1).data;
  std::string manifest(data.begin(), data.end());
  std::smatch m;
  // Captures the attributes of the first assemblyIdentity that opens a dependency, allowing
  // whitespace between the tags.
  std::regex dependency(R"(<dependency>\s*<dependentAssembly>\s*<assemblyIdentity\s([^>]*)/>)");
  ASSERT_TRUE(std::regex_search(manifest, m, dependency)) << manifest;
  // Searching again from one past the match's start finds any second dependency element.
  EXPECT_EQ(manifest.find("<dependency>", static_cast<std::size_t>(m.position(0)) + 1), std::string::npos)
      << "one dependency";
  std::map<std::string, std::string> identity;
  std::string attributes = m[1];
  // Matches attribute pairs of the form name="value". A repeated name keeps its last value in the
  // map.
  std::regex attribute(R"re((\w+)="([^"]*)")re");
  for (std::sregex_iterator it(attributes.begin(), attributes.end(), attribute), end; it != end; ++it) {
    identity[(*it)[1]] = (*it)[2];
  }
  EXPECT_EQ(identity, (std::map<std::string, std::string>{{"type", "win32"},
                                                          {"name", "Microsoft.Windows.Common-Controls"},
                                                          {"version", "6.0.0.0"},
                                                          {"processorArchitecture", "*"},
                                                          {"publicKeyToken", "6595b64144ccf1df"},
                                                          {"language", "*"}}));
  // Neither string may appear anywhere, so the manifest requests no execution level.
  EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
  EXPECT_EQ(manifest.find("trustInfo"), std::string::npos);
}

// The big-endian read for PNG fields. slice throws before any read could pass the end.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return read_be32(slice(b, at, 4).data());
}

// A fixed version is four 16-bit numbers: no room for a tag, nor for a larger number.
TEST(WinResourceFiles, VersionsThatDoNotFitAFixedVersionAreRefused) {
  const IconImage icon = default_window_icon();
  // Covers pre-release and build tags, 65536 in each of the three positions, two parts only, a
  // leading v and the empty string.
  for (const char* version : {"0.1.2-beta", "1.0.0+build", "1.0.0-rc.1+b5", "65536.0.0", "0.65536.0",
                              "0.0.65536", "0.1", "v0.1.2", ""}) {
    auto files = win_resource_files(version, icon);
    ASSERT_FALSE(files) << version;
    EXPECT_EQ(files.error(), std::string("version ") + version + " does not fit a Windows fixed version");
  }
  // The largest fitting numbers, 65535 each, still pass, and the fixed form appends a zero as the
  // fourth part.
  const std::pair<const char*, const char*> fitting[] = {{"0.1.2", "0,1,2,0"},
                                                         {"65535.65535.65535", "65535,65535,65535,0"}};
  for (const auto& [version, fixed] : fitting) {
    auto files = win_resource_files(version, icon);
    ASSERT_TRUE(files) << version << ": " << files.error();
    // The newlines on both sides make the search match only a whole FILEVERSION line.
    EXPECT_NE(files->rc.find(std::string("\nFILEVERSION ") + fixed + "\n"), std::string::npos) << files->rc;
  }
}

// The icon file as written: one 32x32, 32-bit entry whose byte count and offset frame
// exactly the PNG after it, and a PNG of 32 rows of a filter byte and 32 RGBA pixels.
TEST(WinResourceFiles, IconFileHoldsOne32By32PngOfItsStatedSize) {
  auto files = win_resource_files("0.1.2", default_window_icon());
  ASSERT_TRUE(files) << files.error();
  const Bytes& ico = files->ico;
  ASSERT_GT(ico.size(), 22u);
  for (Field f : {Field{0, 0, "reserved"},
                  {2, 1, "type: icon"},
                  {4, 1, "one image"},
                  {10, 1, "planes"},
                  {12, 32, "bits a pixel"}}) {
    EXPECT_EQ(le16(ico, f.at), f.value) << f.name;
  }
  EXPECT_EQ(ico[6], 32) << "width";
  EXPECT_EQ(ico[7], 32) << "height";
  EXPECT_EQ(ico[8], 0) << "no palette";
  // The header is 6 bytes and its one entry 16, so the image starts at 22 and takes the rest of
  // the file.
  EXPECT_EQ(le32(ico, 14), ico.size() - 22) << "bytes of the image";
  EXPECT_EQ(le32(ico, 18), 22u) << "offset of the image";

  auto png = std::span<const std::uint8_t>(ico).subspan(22);
  // The smallest stream these checks can read: an 8-byte signature, a 25-byte IHDR chunk (length,
  // type, 13 bytes of data and CRC), then IDAT and IEND chunks of at least 12 bytes each.
  ASSERT_GE(png.size(), 8u + 25u + 12u + 12u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  // The first chunk's length must be 13 and its type IHDR, with width and height following at 16
  // and 20.
  EXPECT_EQ(be32(png, 8), 13u);
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(be32(png, 16), 32u) << "width";
  EXPECT_EQ(be32(png, 20), 32u) << "height";
  EXPECT_EQ(png[24], 8) << "depth";
  EXPECT_EQ(png[25], 6) << "RGBA";
  // IDAT must come right after IHDR, at 8 + 25 = 33.
  std::size_t idat = 33;
  ASSERT_EQ(std::memcmp(png.data() + idat + 4, "IDAT", 4), 0);
  const std::uint32_t compressed = be32(png, idat);
  // The IDAT chunk takes 12 bytes plus its data, and an empty IEND chunk takes 12 more, which must
  // end the file.
  EXPECT_EQ(idat + 12 + compressed + 12, png.size()) << "IEND closes the file";
  // 32 rows of one filter byte and 128 pixel bytes make 4128. With the spare byte, a stream that
  // inflates to 4129 still returns Z_OK and then fails the size check at 332.
  Bytes raw(32 * (1 + 32 * 4) + 1);
  uLongf raw_size = raw.size();
  // Inflates the IDAT data as a single zlib stream. The chunk CRCs are not checked.
  ASSERT_EQ(uncompress(raw.data(), &raw_size, png.data() + idat + 8, compressed), Z_OK);
  EXPECT_EQ(raw_size, 32u * (1 + 32 * 4));
}

}  // namespace
}  // namespace zantry
