#include "tests/app/scenarios/scenario.h"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kStep = 30s;

constexpr const char* kInvoke = R"js(
const [command, args, done] = arguments;
window.__ZANTRY_SHELL__.invoke(command, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, error: String(error) }));
)js";

// Body rows of a table as cell texts; `which` picks the table.
constexpr const char* kRows = R"js(
const [which] = arguments;
const table = which === "devices"
  ? document.querySelector('section[aria-label="Connected devices"] table')
  : [...document.querySelectorAll("table")].find((t) => t.tHead && t.tHead.textContent.includes("Manufacturer"));
if (!table) return [];
return [...table.tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent));
)js";

constexpr const char* kRoleTexts = R"js(
const [role] = arguments;
return [...document.querySelectorAll(`[role="${role}"]`)]
  .filter((e) => !e.closest("[hidden]"))
  .map((e) => e.textContent);
)js";

// An XPath string literal of `text` (which holds no apostrophe in these tests).
std::string literal(const std::string& text) { return "'" + text + "'"; }

std::string visible_button(const std::string& text) {
  return fmt::format("//button[normalize-space()={} and not(ancestor-or-self::*[@hidden])]", literal(text));
}

}  // namespace

void Scenario::SetUp() {
  if (!AppLab::available()) GTEST_SKIP() << "needs root, Xvfb and WebKitWebDriver";
  app_ = std::make_unique<AppLab>();
}

void Scenario::TearDown() {
  if (app_ && driver_ != nullptr && driver_->has_session()) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    try {
      // A scenario that failed on a stuck page still ends soon.
      driver_->set_request_timeout(30s);
      app_->screenshot(fmt::format("{}/scenario-{}.png", ZANTRY_TEST_RESULTS, name));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "no screenshot: " << e.what();
    }
  }
  if (app_ && HasFailure()) {
    // The lab's folder goes with it: keep what the display and the driver said.
    for (const char* log : {"xvfb.log", "driver.log"}) {
      std::string text = read_file(app_->scratch() + "/" + log);
      if (text.size() > 4000) text = "…" + text.substr(text.size() - 4000);
      std::cerr << "--- " << log << "\n" << text << "\n";
    }
  }
  driver_ = nullptr;
  app_.reset();
  remove_by_prefix(cleanup_);
}

void Scenario::open(const std::string& binary) {
  if (driver_ == nullptr) {
    driver_ = &app_->start_app(binary);
  } else {
    if (driver_->has_session()) close();
    driver_->start_session(
        {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", json::array({"--automation"})}}}});
    ASSERT_FALSE(app_->wait_viewable_window(60s).empty()) << "the window was not shown";
  }
  // The sidebar comes with the first snapshot.
  driver_->wait_xpath("//nav[@aria-label='Primary']", 30s);
}

void Scenario::close() {
  // Ending the session closes the window, and the program ends with it.
  driver_->end_session();
  ASSERT_TRUE(eventually([&] { return app_->app_pid() == 0; }, kStep)) << "the program did not end";
}

json Scenario::invoke(const std::string& command, const json& args) {
  json answer = driver_->execute_async(kInvoke, {command, args});
  EXPECT_TRUE(answer.value("ok", false)) << command << ": " << answer.dump();
  return answer.value("value", json());
}

void Scenario::tab(const std::string& name) {
  driver_->click(driver_->wait_xpath(
      fmt::format("//nav[@aria-label='Primary']//button[starts-with(normalize-space(), {})]", literal(name)),
      kStep));
}

void Scenario::press(const std::string& text) {
  driver_->click(driver_->wait_xpath(visible_button(text) + "[not(@disabled)]", kStep));
}

bool Scenario::enabled_button(const std::string& text) {
  return !driver_->find_xpath(visible_button(text) + "[not(@disabled)]").empty();
}

void Scenario::choose(const std::string& id, const std::string& item) {
  driver_->click(driver_->wait_css("#" + id + ":not([disabled])", kStep));
  driver_->click(driver_->wait_xpath(
      fmt::format("//*[@role='option'][starts-with(normalize-space(), {})]", literal(item)), kStep));
  ASSERT_TRUE(eventually([&] { return driver_->find_xpath("//*[@role='option']").empty(); }, kStep))
      << "the list of " << id << " stayed open";
}

void Scenario::type(const std::string& id, const std::string& text) {
  const std::string field = driver_->wait_css("#" + id + ":not([disabled])", kStep);
  // End, then Backspace over every character, then the text: each key is an input event
  // of its own, so the page's state follows every step and a redraw between keys (the
  // page polls) never brings the old text back.
  std::string keys = "\uE010";
  for (unsigned char c : value_of(id)) {
    if ((c & 0xC0) != 0x80) keys += "\uE003";  // one a character, not a byte
  }
  driver_->click(field);
  driver_->command("POST", "/element/" + field + "/value", {{"text", keys + text}});
  ASSERT_EQ(value_of(id), text) << "typing into " << id;
}

std::string Scenario::value_of(const std::string& id) {
  return driver_->execute("return document.getElementById(arguments[0])?.value ?? null;", {id})
      .get<std::string>();
}

std::string Scenario::page_text() {
  return driver_->execute("return document.body.innerText;").get<std::string>();
}

bool Scenario::shows(const std::string& text, std::chrono::milliseconds limit) {
  return eventually([&] { return page_text().find(text) != std::string::npos; }, limit);
}

Rows Scenario::device_rows() { return driver_->execute(kRows, {"devices"}).get<Rows>(); }
Rows Scenario::scan_rows() { return driver_->execute(kRows, {"scan"}).get<Rows>(); }

std::vector<std::string> Scenario::alerts() {
  return driver_->execute(kRoleTexts, {"alert"}).get<std::vector<std::string>>();
}
std::vector<std::string> Scenario::statuses() {
  return driver_->execute(kRoleTexts, {"status"}).get<std::vector<std::string>>();
}

Device Scenario::add_host_at_2(Switch& sw, const std::string& tag, const std::string& mac) {
  const Device host = sw.add_device(tag, mac);
  app_->lab().add_address(host.ns, host.ifname, "192.168.99.2/24");
  return host;
}

std::string Scenario::program_log() { return read_file(app_->scratch() + "/driver.log"); }

}  // namespace zantry::testing
