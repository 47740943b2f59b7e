/*
 * Checks the profiles-file reader and writer on text alone, with no disk store. It pins the
 * writer's exact layout, and checks that writing and reading give back the same file and the same
 * text. It covers the two document shapes the reader accepts (a keyed object and a positional
 * array) and the exact message for each refused input. It also checks that every fixture file in
 * the tests folder still loads with each key's value intact. Tests compare whole ProfileFile
 * values, so any field that does not survive shows up as an inequality.
 */
#include "components/profiles/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "components/profiles/profile_file_internal.h"
#include "tests/support/every_field_pool.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

// A fully filled profile, with a gateway and two DNS servers, so the layout and round-trip tests
// see every optional part present; tests copy it and clear parts to reach other shapes.
SavedProfile lab_profile() {
  return {"prof-1700000000000000000", "Lab",
          PoolConfig{"eth0",
                     {192, 168, 99, 1},
                     {255, 255, 255, 0},
                     Ipv4Addr{192, 168, 99, 1},
                     {{1, 1, 1, 1}, {9, 9, 9, 9}},
                     {192, 168, 99, 10},
                     {192, 168, 99, 50},
                     3600}};
}

// A default-built ProfileFile is written with version 1 though none was set here, and an empty
// profile list is written inline as [] rather than spread over lines.
TEST(ProfileFileWrite, EmptyStoreIsFourLines) {
  EXPECT_EQ(serialize_profile_file({}).value(), "{\n  \"version\": 1,\n  \"profiles\": []\n}");
}

// The second profile differs by id, a gateway written as null rather than left out, and an empty
// DNS list, so both shapes of each optional field appear in one expected text.
TEST(ProfileFileWrite, ExactLayout) {
  SavedProfile bare = lab_profile();
  bare.id = "prof-2";
  bare.pool.gateway.reset();
  bare.pool.dns.clear();
  // Two-space indentation per level, one key per line in a fixed order, array items each on their
  // own line.
  const char* expected = R"({
  "version": 1,
  "profiles": [
    {
      "id": "prof-1700000000000000000",
      "name": "Lab",
      "interfaceName": "eth0",
      "serverIp": "192.168.99.1",
      "subnetMask": "255.255.255.0",
      "gateway": "192.168.99.1",
      "dns": [
        "1.1.1.1",
        "9.9.9.9"
      ],
      "rangeStart": "192.168.99.10",
      "rangeEnd": "192.168.99.50",
      "leaseTimeSecs": 3600
    },
    {
      "id": "prof-2",
      "name": "Lab",
      "interfaceName": "eth0",
      "serverIp": "192.168.99.1",
      "subnetMask": "255.255.255.0",
      "gateway": null,
      "dns": [],
      "rangeStart": "192.168.99.10",
      "rangeEnd": "192.168.99.50",
      "leaseTimeSecs": 3600
    }
  ]
})";
  // The brace list builds a ProfileFile as {profiles, version}.
  EXPECT_EQ(serialize_profile_file({{lab_profile(), bare}, 1}).value(), expected);
}

// An empty id, and a name with quotes, a backslash, control characters, DEL and characters beyond
// the Basic Multilingual Plane, must all return byte for byte. Writing what was read must give the
// same text again.
TEST(ProfileFileRoundTrip, TextFieldsByteForByte) {
  SavedProfile p = lab_profile();
  p.id = "";
  p.name = "Caf\u00e9 \"quoted\" back\\slash \t\n\r\b\f\x01\x1f\x7f \u2713 \U0001F600";
  p.pool.interface_name = "Ethernet 2 \u00fcber";
  // 4294967295 is the largest u32, the top of what the reader takes for leaseTimeSecs; 4294967296
  // is refused in Refusals.
  p.pool.lease_time_secs = 4294967295u;
  ProfileFile file{{p, lab_profile()}, 1};
  auto text = serialize_profile_file(file).value();
  EXPECT_NE(text.find(R"(\t\n\r\b\f\u0001\u001f)"), std::string::npos) << text;
  EXPECT_NE(text.find("\u00e9"), std::string::npos);  // non-ASCII written as itself
  auto back = parse_profile_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);
  // The second write equals the first, so escaping does not drift when a file is read and saved
  // again.
  EXPECT_EQ(serialize_profile_file(*back).value(), text);
}

// Every pool field differs from the default pool's, so a field whose row the table
// lacks comes back as the default and shows here.
TEST(ProfileFileRoundTrip, EveryPoolField) {
  const ProfileFile file{{SavedProfile{"prof-1", "Every field", testing::fixture_every_field_pool()}}, 1};
  auto back = parse_profile_file(serialize_profile_file(file).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file) << "a pool field came back changed: has it a row in the profile table?";
}

// The object form takes keys in any order and skips unknown keys, even an unknown object whose own
// keys repeat and an unknown top-level key; repeats are refused only among known fields.
TEST(ProfileFileRead, AcceptedForms) {
  const char* object_form = R"({"profiles":[{"leaseTimeSecs":3600,"rangeEnd":"192.168.99.50",
      "rangeStart":"192.168.99.10","dns":["1.1.1.1","9.9.9.9"],"gateway":"192.168.99.1",
      "subnetMask":"255.255.255.0","serverIp":"192.168.99.1","interfaceName":"eth0","name":"Lab",
      "id":"prof-1700000000000000000","extra":{"x":1,"x":2}}],"version":1,"note":[1,2]})";
  // The array form holds the version first, then each profile as ten values in field order, id
  // through leaseTimeSecs.
  const char* array_form = R"([1,[["prof-1700000000000000000","Lab","eth0","192.168.99.1",
      "255.255.255.0","192.168.99.1",["1.1.1.1","9.9.9.9"],"192.168.99.10","192.168.99.50",3600]]])";
  const ProfileFile want{{lab_profile()}, 1};
  for (const char* text : {object_form, array_form}) {
    auto file = parse_profile_file(text);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*file, want);
  }

  // An absent gateway key reads as no gateway, and version 7 reads without error.
  auto no_gateway = parse_profile_file(R"({"version":7,"profiles":[{"id":"","name":"","interfaceName":"",
      "serverIp":"10.0.0.1","subnetMask":"255.0.0.0","dns":[],"rangeStart":"10.0.0.2",
      "rangeEnd":"10.0.0.3","leaseTimeSecs":0}]})");
  ASSERT_TRUE(no_gateway) << no_gateway.error();
  EXPECT_EQ(no_gateway->version, 7u);  // the store, not the reader, refuses other versions
  EXPECT_FALSE(no_gateway->profiles[0].pool.gateway);
  EXPECT_TRUE(no_gateway->profiles[0].pool.dns.empty());
}

TEST(ProfileFileRead, Refusals) {
  // One valid profile object with a hole where each case puts its own text.
  auto entry = [](std::string_view replace = {}, std::string_view with = {}) {
    // A valid profile object; each case swaps one piece of it for its own text.
    std::string p = R"({"id":"a","name":"n","interfaceName":"eth0","serverIp":"192.168.99.1",)"
                    R"("subnetMask":"255.255.255.0","gateway":null,"dns":["1.1.1.1"],)"
                    R"("rangeStart":"192.168.99.10","rangeEnd":"192.168.99.50","leaseTimeSecs":3600})";
    // With the default empty view, find returns 0 and zero characters are replaced, so entry()
    // with no arguments returns the template unchanged.
    p.replace(p.find(replace), replace.size(), with);
    return p;
  };
  auto profile = [&entry](std::string_view replace, std::string_view with) {
    return R"({"version":1,"profiles":[)" + entry(replace, with) + "]}";
  };
  // The hole in the second of two profiles.
  auto second_profile = [&entry](std::string_view replace, std::string_view with) {
    return R"({"version":1,"profiles":[)" + entry() + "," + entry(replace, with) + "]}";
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // 1e999 fails as a number overflow before any type check. 18446744073709551616 is 2^64, one past
  // the u64 range, yet it is still reported against u32. The 100000 nested brackets hit the depth
  // limit. A leading zero or a leading space makes an address invalid. A form feed after the
  // document is not skipped as whitespace, so it counts as trailing characters.
  const Case cases[] = {
      {R"({"version":1,"version":1,"profiles":[]})", "duplicate field `version`"},
      {profile(R"("name":"n")", R"("name":"n","name":"m")"), "duplicate field `name`"},
      {profile(R"("gateway":null)", R"("gateway":null,"gateway":null)"), "duplicate field `gateway`"},
      {second_profile(R"("name":"n")", R"("name":"n","name":"m")"), "duplicate field `name`"},
      {profile("3600", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {profile("3600", "-1"), "invalid value: integer `-1`, expected u32"},
      {profile("3600", "3600.0"), "invalid type: floating point `3600.0`, expected u32"},
      {profile("3600", "1e999"), "number overflow parsing '1e999'"},
      {profile("3600", "18446744073709551616"),
       "invalid value: integer `18446744073709551616`, expected u32"},
      {profile(R"("name":"n")", R"("name":"n","x":)" + std::string(100000, '[') + std::string(100000, ']')),
       "recursion limit exceeded"},
      {profile(R"(["1.1.1.1"])", "null"), "invalid type: null, expected a sequence"},
      {profile(R"(["1.1.1.1"])", R"(["1.1.1.1","9.9.9"])"),
       "invalid value: string \"9.9.9\", expected IPv4 address"},
      {profile(R"("192.168.99.10")", R"("192.168.099.10")"),
       "invalid value: string \"192.168.099.10\", expected IPv4 address"},
      {profile(R"("192.168.99.10")", R"(" 192.168.99.10")"),
       "invalid value: string \" 192.168.99.10\", expected IPv4 address"},
      {profile("null", "3232261889"), "invalid type: integer `3232261889`, expected IPv4 address"},
      {profile(R"("id":"a",)", ""), "missing field `id`"},
      {profile(R"("id":"a")", R"("id":7)"), "invalid type: integer `7`, expected a string"},
      {R"({"version":1,"profiles":[]} x)", "trailing characters"},
      {R"({"version":1,"profiles":[]}{})", "trailing characters"},
      {R"({"version":1,"profiles":[]})"
       "\f",
       "trailing characters"},
      {R"({})", "missing field `version`"},
      {R"({"profiles":[]})", "missing field `version`"},
      {R"({"version":1})", "missing field `profiles`"},
      {R"({"version":"1","profiles":[]})", "invalid type: string \"1\", expected u32"},
      {R"({"version":1,"profiles":{}})", "invalid type: map, expected a sequence"},
      {R"([1])", "invalid length 1, expected struct ProfileFile with 2 elements"},
      {R"([1,[],2])", "invalid length 3, expected fewer elements in array"},
      {R"([1,[["a"]]])", "invalid length 1, expected struct SavedProfile with 10 elements"},
      {R"("profiles")", "invalid type: string \"profiles\", expected struct ProfileFile"},
      {R"({"version":1,"profiles":[7]})", "invalid type: integer `7`, expected struct SavedProfile"},
  };
  // ASSERT_FALSE stops at the first case that parses, with its text in the failure.
  for (const auto& c : cases) {
    auto file = parse_profile_file(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error(), c.error) << c.text;
  }
}

// Files as released versions wrote them, in both forms, kept in a folder that tests only
// read: each still loads, and every profile keeps every key the file held, with its
// value. A new profile field must leave them loading: an optional one, which both
// forms may leave out.
TEST(ProfileFileRead, EveryReleasedVersionsFileLoadsWhole) {
  const auto folder = testing::source_path("components/profiles/tests/files");
  // k below is both a position in an array row and an index into these names, so the names must
  // come in the array form's field order.
  const auto keys = saved_profile_keys();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Every entry in the folder counts, whatever its name, and each must parse.
    ++files;
    const std::string text = testing::read_file(entry.path());
    auto file = parse_profile_file(text);
    ASSERT_TRUE(file) << name << ": " << file.error();
    EXPECT_EQ(file->version, 1u) << name;
    const Json raw = Json::parse(text);
    const bool positional = raw.is_array();
    // The array form keeps its profiles at index 1, after the version.
    const Json& rows = positional ? raw.at(1) : raw.at("profiles");
    ASSERT_EQ(file->profiles.size(), rows.size()) << name;
    // The parsed profiles are written back and parsed as generic JSON, so each key's value is
    // compared as JSON, apart from layout.
    const Json written = Json::parse(serialize_profile_file(*file).value()).at("profiles");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string key(keys[k]);
        // A short array row holds only its leading keys, and an object row only the keys it names;
        // keys a file never held are not compared.
        const bool held = positional ? k < rows[i].size() : rows[i].contains(key);
        if (!held) continue;
        EXPECT_EQ(written[i].at(key), positional ? rows[i][k] : rows[i][key])
            << name << ": profile " << i << " " << key;
      }
    }
  }
  // The count guards against an empty or missing folder, where the loop would pass without
  // checking anything.
  EXPECT_GE(files, 2u) << "the folder holds the files of at least one version, in both forms";
}

}  // namespace
}  // namespace zantry
