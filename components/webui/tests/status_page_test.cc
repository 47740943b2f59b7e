#include "components/webui/status_page_internal.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/webui/field_status.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  auto start = text.find(open);
  if (start == std::string::npos) return "<missing " + open + ">";
  start += open.size();
  return text.substr(start, text.find(close, start) - start);
}

FieldStatus sample() {
  FieldStatus s;
  s.dhcp_running = true;
  s.interface_name = "eth1";
  s.server_ip = "192.168.99.1";
  s.leases = {{"192.168.99.10", "0A:1B:2C:3D:4E:5F", "cam-1"},
              {"192.168.99.11", "00:03:93:00:00:01", std::nullopt}};
  s.scan_hosts = {{"192.168.99.10", "0A:1B:2C:3D:4E:5F", "cam-1", "Apple, Inc."},
                  {"192.168.99.20", std::nullopt, std::nullopt, std::nullopt}};
  return s;
}

TEST(EscapeHtml, ReplacesAmpersandFirstThenAngleBracketsAndQuote) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"", ""},
           {"plain", "plain"},
           {"a&b", "a&amp;b"},
           {"<", "&lt;"},
           {">", "&gt;"},
           {"\"", "&quot;"},
           {"it's", "it's"},
           {"&lt;", "&amp;lt;"},
           {"<a href=\"x\">&&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&amp;&lt;/a&gt;"},
       }) {
    EXPECT_EQ(escape_html(c.in), c.out) << c.in;
  }
}

TEST(FieldStatusJson, KeysInRecordOrderWithNullsAndFixedTexts) {
  EXPECT_EQ(
      serialize_field_status(sample()),
      R"({"dhcpRunning":true,"failsafeOk":true,"failsafeReason":null,"failsafeHeading":"Startup blocked",)"
      R"("interfaceName":"eth1","serverIp":"192.168.99.1",)"
      R"("leases":[{"ip":"192.168.99.10","mac":"0A:1B:2C:3D:4E:5F","hostname":"cam-1"},)"
      R"({"ip":"192.168.99.11","mac":"00:03:93:00:00:01","hostname":null}],)"
      R"("scanHosts":[{"ip":"192.168.99.10","mac":"0A:1B:2C:3D:4E:5F","hostname":"cam-1","manufacturer":"Apple, Inc."},)"
      R"({"ip":"192.168.99.20","mac":null,"hostname":null,"manufacturer":null}],)"
      R"("features":{"fullLanScan":true,"ouiLookup":true},)"
      R"("controlHint":"Read-only field status. Start / Stop DHCP from the Zantry desktop app (failsafe stays hard-blocked there).",)"
      R"("copy":{"openWebUi":"Open web UI","waitingForDevice":"Waiting for device…",)"
      R"("failsafeToast":"Unsafe network — DHCP not started"}})");
}

TEST(FieldStatusJson, HostNameWithMarkupCharactersSurvivesTheRoundTrip) {
  FieldStatus s = sample();
  s.leases[0].hostname = "<b>&\"x";
  s.failsafe_ok = false;
  s.failsafe_reason = "Another DHCP server answered";
  const Json back = Json::parse(serialize_field_status(s));
  EXPECT_EQ(back["leases"][0]["hostname"], "<b>&\"x");
  EXPECT_EQ(back["failsafeReason"], "Another DHCP server answered");
  EXPECT_EQ(back["failsafeOk"], false);
}

// The desktop page shows the same texts; both sides read them from the contract folder.
TEST(FieldStatusJson, FixedTextsAreTheSharedGoldenTexts) {
  const Json texts = Json::parse(testing::read_file(testing::source_path("tests/contract/shared_texts.json")),
                                 nullptr, false);
  ASSERT_TRUE(texts.is_object()) << "tests/contract/shared_texts.json is missing or not JSON";
  struct Case {
    std::string key, native;
  };
  for (const auto& c : std::vector<Case>{
           {"failsafeToast", default_ui_texts().failsafe_toast},
           {"startupBlocked", FieldStatus{}.failsafe_heading},
           {"openWebUi", default_ui_texts().open_web_ui},
           {"waitingForDevice", default_ui_texts().waiting_for_device},
       }) {
    EXPECT_EQ(texts.value(c.key, ""), c.native) << c.key;
  }
}

TEST(StatusPage, EmptyTablesSayWaitingAcrossTheirColumns) {
  FieldStatus s;
  const std::string page = render_status_page(s);
  EXPECT_EQ(between(page, "<tbody id=\"leases\">", "</tbody>"),
            "<tr><td colspan=\"3\" class=\"empty\">Waiting for device…</td></tr>");
  EXPECT_EQ(between(page, "<tbody id=\"scan\">", "</tbody>"),
            "<tr><td colspan=\"4\" class=\"empty\">Waiting for device…</td></tr>");
}

TEST(StatusPage, RowsShowDashForAbsentValuesAndNothingForAnEmptyName) {
  FieldStatus s = sample();
  s.leases.push_back({"192.168.99.12", "00:00:00:00:00:0C", ""});
  const std::string page = render_status_page(s);
  EXPECT_EQ(
      between(page, "<tbody id=\"leases\">", "</tbody>"),
      "<tr><td class=\"mono\">192.168.99.10</td><td class=\"mono\">0A:1B:2C:3D:4E:5F</td><td>cam-1</td></tr>"
      "<tr><td class=\"mono\">192.168.99.11</td><td class=\"mono\">00:03:93:00:00:01</td><td>—</td></tr>"
      "<tr><td class=\"mono\">192.168.99.12</td><td class=\"mono\">00:00:00:00:00:0C</td><td></td></tr>");
  EXPECT_EQ(between(page, "<tbody id=\"scan\">", "</tbody>"),
            "<tr><td class=\"mono\">192.168.99.10</td><td class=\"mono\">0A:1B:2C:3D:4E:5F</td><td>cam-1</td>"
            "<td>Apple, Inc.</td></tr>"
            "<tr><td class=\"mono\">192.168.99.20</td><td class=\"mono\">—</td><td>—</td><td>—</td></tr>");
  EXPECT_THAT(
      page,
      HasSubstr("<thead><tr><th>IP</th><th>MAC</th><th>Hostname</th><th>Manufacturer</th></tr></thead>"));
}

TEST(StatusPage, ScanRowsWithoutTheManufacturerColumn) {
  EXPECT_EQ(
      render_scan_rows(sample().scan_hosts, false),
      "<tr><td class=\"mono\">192.168.99.10</td><td class=\"mono\">0A:1B:2C:3D:4E:5F</td><td>cam-1</td></tr>"
      "<tr><td class=\"mono\">192.168.99.20</td><td class=\"mono\">—</td><td>—</td></tr>");
  FieldStatus s;
  s.features.oui_lookup = false;
  const std::string page = render_status_page(s);
  EXPECT_THAT(page,
              HasSubstr("<thead><tr><th>IP</th><th>MAC</th><th>Hostname</th></tr></thead><tbody id=\"scan\">"
                        "<tr><td colspan=\"3\" class=\"empty\">"));
}

TEST(StatusPage, PillsAndBannerFollowTheRecord) {
  FieldStatus ok = sample();
  std::string page = render_status_page(ok);
  EXPECT_THAT(page, HasSubstr("<div class=\"pills\"><span id=\"dhcp\" class=\"pill on\">Running</span>"
                              "<span id=\"failsafe\" class=\"pill ok\">Failsafe OK</span></div>"));
  EXPECT_THAT(page, Not(HasSubstr("class=\"banner\"")));

  FieldStatus blocked;
  blocked.failsafe_ok = false;
  blocked.failsafe_reason = "Interface eth1 carries the default route";
  page = render_status_page(blocked);
  EXPECT_THAT(page, HasSubstr("<span id=\"dhcp\" class=\"pill off\">Stopped</span>"
                              "<span id=\"failsafe\" class=\"pill blocked\">Startup blocked</span>"));
  EXPECT_THAT(page, HasSubstr("<aside class=\"banner\" role=\"alert\"><strong>Startup blocked</strong>"
                              "<p>Interface eth1 carries the default route</p></aside>"));

  blocked.failsafe_reason.reset();  // blocked without a reason: the banner's text is empty
  EXPECT_THAT(render_status_page(blocked), HasSubstr("<strong>Startup blocked</strong><p></p></aside>"));
}

TEST(StatusPage, EveryRecordValueIsEscaped) {
  FieldStatus s = sample();
  const std::string evil = "<b>&\"x";
  const std::string shown = "&lt;b&gt;&amp;&quot;x";
  s.interface_name = evil;
  s.server_ip = evil;
  s.control_hint = evil;
  s.failsafe_ok = false;
  s.failsafe_heading = evil;
  s.failsafe_reason = evil;
  s.copy.waiting_for_device = evil;
  s.leases[0].hostname = evil;
  s.scan_hosts[0].manufacturer = evil;
  const std::string page = render_status_page(s);
  EXPECT_THAT(page, Not(HasSubstr(evil)));
  EXPECT_THAT(page, HasSubstr(fmt::format("Local field status · {} · {}</p>", shown, shown)));
  EXPECT_THAT(page, HasSubstr(fmt::format("<p class=\"hint\">{}</p>", shown)));
  EXPECT_THAT(page, HasSubstr(fmt::format("<span id=\"failsafe\" class=\"pill blocked\">{}</span>", shown)));
  EXPECT_THAT(page, HasSubstr(fmt::format("<strong>{}</strong><p>{}</p>", shown, shown)));
  EXPECT_THAT(page, HasSubstr(fmt::format("<td>{}</td></tr>", shown)));
  EXPECT_THAT(page, HasSubstr(fmt::format("<td>cam-1</td><td>{}</td></tr>", shown)));

  s.leases.clear();
  EXPECT_THAT(render_status_page(s), HasSubstr(fmt::format("class=\"empty\">{}</td>", shown)));
}

TEST(StatusPage, DocumentFrame) {
  const std::string page = render_status_page(sample());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>"));
  EXPECT_THAT(page, HasSubstr("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"));
  EXPECT_THAT(page, HasSubstr("<title>Zantry — field status</title>"));
  EXPECT_THAT(page,
              HasSubstr("<header><div><h1 class=\"brand\">Zantry</h1>"
                        "<p class=\"tag\">Local field status · eth1 · 192.168.99.1</p></div></header>"));
  EXPECT_THAT(page, HasSubstr("<section><h2>Assigned IPs</h2><p class=\"muted\"></p><table>"));
  EXPECT_THAT(page, HasSubstr("<section><h2>LAN scan</h2><table>"));
  EXPECT_THAT(
      page,
      HasSubstr(
          "<footer>Bound to 127.0.0.1 only · auto-refresh 2s · open from desktop: Open web UI</footer>\n"
          "</main>\n<script>"));
  EXPECT_THAT(page, HasSubstr(".pill.on, .pill.ok { color:var(--accent); }"));
  EXPECT_THAT(page, HasSubstr("setInterval(refresh, 2000);"));
  EXPECT_TRUE(page.ends_with("</script>\n</body>\n</html>\n"));
}

}  // namespace
}  // namespace zantry
