/*
 * Tests the restore-record reader and writer. The tests check the writer's exact compact text and
 * key order and that a read-back equals the record. They also check that keys in any order, absent
 * optional keys, unknown keys and the array form are accepted. The refusals are compared word for
 * word, with the line and column where reading stopped, so any change to the reader's wording or
 * position counting shows here.
 */
#include "components/sharing/ics_restore.h"

#include <gtest/gtest.h>

#include <string>

namespace zantry {
namespace {

// The downlink holds a quote, a backslash and a non-ASCII letter, so writing must escape the first
// two and the round trip must keep the UTF-8 bytes.
WindowsIcsRestore sample() {
  return WindowsIcsRestore{
      .uplink = "Wi-Fi",
      .downlink = "Ethernet \"lab\" \\ K\u00FCche",
      .connections = {{"Wi-Fi", true, 0}, {"Ethernet \"lab\" \\ K\u00FCche", false, 0}, {"VPN", true, 1}},
      .previous_scope_address = "192.168.137.1",
      .previous_scope_address_backup = std::nullopt,
      .scope_address_changed = true,
      .applied_scope_gateway = "192.168.99.1",
  };
}

TEST(IcsRestore, WritesCompactInKeyOrderAndReadsBack) {
  auto text = serialize_ics_restore(sample());
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"uplink":"Wi-Fi","downlink":"Ethernet \"lab\" \\ K)"
      "\u00FC"
      R"(che","connections":[{"name":"Wi-Fi","sharingEnabled":true,"sharingType":0},)"
      R"({"name":"Ethernet \"lab\" \\ K)"
      "\u00FC"
      R"(che","sharingEnabled":false,"sharingType":0},{"name":"VPN","sharingEnabled":true,"sharingType":1}],)"
      R"("previousScopeAddress":"192.168.137.1","previousScopeAddressBackup":null,"scopeAddressChanged":true,)"
      R"("appliedScopeGateway":"192.168.99.1"})");
  auto back = parse_ics_restore(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, sample());
}

TEST(IcsRestore, OptionalKeysExtraKeysAndArrayForm) {
  // Keys are out of order, the optional keys are absent, and an unknown key nests arrays, null and
  // even a known key name. All of this is accepted and the unknown key is dropped.
  const std::string minimal = R"({"scopeAddressChanged":false,"connections":[],"downlink":"b","uplink":"a",)"
                              R"("extra":{"nested":[1,{"x":null}],"uplink":5}})";
  auto read = parse_ics_restore(minimal);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->connections.empty());
  EXPECT_FALSE(read->previous_scope_address || read->previous_scope_address_backup ||
               read->applied_scope_gateway);
  // Absent optional keys are written back as null, so every key is present and in the fixed order.
  EXPECT_EQ(*serialize_ics_restore(*read),
            R"({"uplink":"a","downlink":"b","connections":[],"previousScopeAddress":null,)"
            R"("previousScopeAddressBackup":null,"scopeAddressChanged":false,"appliedScopeGateway":null})");

  // The array form lists the seven fields in order, and each connection may be either an array or
  // an object.
  auto array_form =
      parse_ics_restore(R"(["a","b",[["c",true,1],{"name":"d","sharingEnabled":false,"sharingType":0}],)"
                        R"(null,"x",false,"g"])");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->connections.at(0), (IcsConnectionSnapshot{"c", true, 1}));
  EXPECT_EQ(array_form->previous_scope_address_backup, "x");
  // Whitespace around the whole document is allowed.
  EXPECT_TRUE(parse_ics_restore(" \r\n\t" + minimal + "\n\r\t "));
}

TEST(IcsRestore, RefusalsSayWhereReadingStopped) {
  // Each case replaces the value of one key of a valid record.
  const std::string head = R"({"uplink":"a","downlink":"b",)";  // 29 bytes
  const std::string tail = R"("scopeAddressChanged":true})";
  auto with = [&](const std::string& middle) { return head + middle + tail; };
  const std::string good_connections =
      R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":0}],)";
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions are a 1-based line and column. In the first case the duplicate "uplink" is reported
  // at its closing quote, column 22, and one space after the key moves this to 23. Integers are
  // judged by value, so 256, a value past 64 bits and -1 are invalid values. 1.0 and 1e0 are both
  // refused as floating point and shown as `1.0`.
  const Case cases[] = {
      {R"({"uplink":"a","uplink":"b"})", "duplicate field `uplink` at line 1 column 22"},
      {R"({"uplink":"a","uplink" : "b"})", "duplicate field `uplink` at line 1 column 23"},
      {head + good_connections.substr(0, good_connections.size() - 1) + "}",
       "missing field `scopeAddressChanged` at line 1 column 96"},
      {with(R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":256}],)"),
       "invalid value: integer `256`, expected u8 at line 1 column 95"},
      {with(R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":18446744073709551616}],)"),
       "invalid value: integer `18446744073709551616`, expected u8 at line 1 column 112"},
      {with(R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":-1}],)"),
       "invalid value: integer `-1`, expected u8 at line 1 column 94"},
      {with(R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":1.0}],)"),
       "invalid type: floating point `1.0`, expected u8 at line 1 column 95"},
      {with(R"("connections":[{"name":"a","sharingEnabled":true,"sharingType":1e0}],)"),
       "invalid type: floating point `1.0`, expected u8 at line 1 column 95"},
      {with(R"("connections":[{"name":"a","sharingEnabled":1,"sharingType":0}],)"),
       "invalid type: integer `1`, expected a boolean at line 1 column 74"},
      {with(R"("connections":[{"name":"a","sharingType":0}],)"),
       "missing field `sharingEnabled` at line 1 column 72"},
      {with(good_connections + R"("previousScopeAddress":5,)"),
       "invalid type: integer `5`, expected a string at line 1 column 120"},
      {with(R"("connections":{},)"), "invalid type: map, expected a sequence at line 1 column 43"},
      {with(R"("connections":[5],)"),
       "invalid type: integer `5`, expected struct IcsConnectionSnapshot at line 1 column 45"},
      {with(R"("connections":[["a",true]],)"),
       "invalid length 2, expected struct IcsConnectionSnapshot with 3 elements at line 1 column 54"},
      {with(R"("connections":[["a",true,0,1]],)"), "trailing characters at line 1 column 57"},
      {R"({"uplink":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"(["a","b"])",
       "invalid length 2, expected struct WindowsIcsRestore with 7 elements at line 1 column 9"},
      {R"("a")", "invalid type: string \"a\", expected struct WindowsIcsRestore at line 1 column 3"},
      {R"({"uplink":"a","extra":{"k":[1,2,}})",
       "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 1 column 33"},
      {"{\n  \"uplink\": \"a\",\n  \"downlink\": true\n}",
       "invalid type: boolean `true`, expected a string at line 3 column 18"},
      {with(good_connections) + "\nOK", "trailing characters at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"5 x", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse_ics_restore(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Text before the record is refused at its first character.
  auto ok_first = parse_ics_restore("OK\n" + with(good_connections));
  ASSERT_FALSE(ok_first);
  EXPECT_TRUE(ok_first.error().ends_with(" at line 1 column 1")) << ok_first.error();
  // Empty input is refused at column 0, before any character is read.
  auto empty = parse_ics_restore("");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().ends_with(" at line 1 column 0")) << empty.error();
}

TEST(IcsRestore, DeepNestingIsRefusedNotRecursedInto) {
  // 100000 nested arrays sit inside an unknown key whose value is otherwise dropped, yet the
  // reader must still refuse them with its depth limit.
  std::string deep = R"({"uplink":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = parse_ics_restore(deep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recursion limit exceeded at line 1 column ")) << r.error();
}

}  // namespace
}  // namespace zantry
