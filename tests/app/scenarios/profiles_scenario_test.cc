// Saved profiles across runs of the program with one config folder: kept and applied in
// the next run; a damaged file is never touched, and a save is refused in the window
// until the file is mended or removed.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

class Profiles : public Scenario {
 protected:
  std::string profiles_file() const { return app_->scratch() + "/config/Zantry/profiles.json"; }

  void open_advanced() {
    driver_->click(
        driver_->wait_xpath("//button[normalize-space()='Advanced' and @aria-expanded='false']", 30s));
    driver_->wait_css("#advanced-panel", 30s);
  }

  void save_as(const std::string& name, const std::string& range_start) {
    type("range-start", range_start);
    type("saved-settings-name", name);
    press("Save current");
    ASSERT_TRUE(eventually([&] { return value_of("saved-settings-name").empty(); })) << page_text();
  }

  // The names the saved-settings list offers, read by opening it.
  std::vector<std::string> listed() {
    driver_->click(driver_->wait_css("#saved-settings:not([disabled])", 30s));
    driver_->wait_xpath("//*[@role='option']", 30s);
    auto names =
        driver_->execute("return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent);")
            .get<std::vector<std::string>>();
    driver_->command(
        "POST", "/actions",
        {{"actions",
          {{{"type", "key"},
            {"id", "keyboard"},
            {"actions",
             {{{"type", "keyDown"}, {"value", "\uE00C"}}, {{"type", "keyUp"}, {"value", "\uE00C"}}}}}}}});
    EXPECT_TRUE(eventually([&] { return driver_->find_xpath("//*[@role='option']").empty(); }));
    return names;
  }
};

TEST_F(Profiles, KeptAcrossRunsAndADamagedFileIsNeverTouchedNorSavedOver) {
  open();
  open_advanced();
  save_as("Camera kit", "192.168.99.20");
  save_as("Sensor kit", "192.168.99.30");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Camera kit", "Sensor kit"}));
  ASSERT_TRUE(std::filesystem::exists(profiles_file()));

  // The next run with the same folders lists both and applies one.
  close();
  open();
  open_advanced();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Camera kit", "Sensor kit"}));
  type("range-start", "192.168.99.40");
  choose("saved-settings", "Camera kit");
  press("Apply");
  ASSERT_TRUE(eventually([&] { return value_of("range-start") == "192.168.99.20"; })) << page_text();
  EXPECT_EQ(invoke("get_snapshot")["pool"]["rangeStart"], "192.168.99.20");

  // A file that does not read stays as it is, and Save says so in the window instead of
  // keeping the profile only until the program ends.
  close();
  const std::string damaged = "{\n  \"version\": 1,\n  \"profiles\": [ {\"id\": \"a\", \"name\": \"Half";
  std::ofstream(profiles_file(), std::ios::binary | std::ios::trunc) << damaged;
  open();
  EXPECT_NE(program_log().find("[profiles] could not read " + profiles_file() + " ("), std::string::npos)
      << program_log();
  open_advanced();
  EXPECT_TRUE(driver_->find_css("#saved-settings:not([disabled])").empty())
      << "a damaged file listed profiles";
  type("saved-settings-name", "Field kit");
  press("Save current");
  const std::string refusal =
      "Saved profiles could not be read from " + profiles_file() +
      " (parse error at line 3, column 42: syntax error while parsing value - invalid "
      "string: missing closing quote; last read: '\"Half'); nothing was saved. Fix or "
      "remove that file, then try again.";
  EXPECT_TRUE(shows(refusal)) << page_text();
  EXPECT_EQ(value_of("saved-settings-name"), "Field kit");
  EXPECT_TRUE(driver_->find_css("#saved-settings:not([disabled])").empty()) << "a refused save was listed";
  EXPECT_EQ(read_file(profiles_file()), damaged);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(std::filesystem::path(profiles_file()).parent_path()),
                    {}),
      1)
      << "something was left beside the file";
  // The picture at the end shows the refusal.
}

// The file mended or removed while the program runs, as the refusal asks: the next Save
// goes on what is there now, and the list shows it, without a restart.
TEST_F(Profiles, AMendedOrRemovedFileIsTakenUpByTheNextSave) {
  const std::string damaged = "{\"version\": 1, \"profiles\": [";
  std::filesystem::create_directories(std::filesystem::path(profiles_file()).parent_path());
  std::ofstream(profiles_file(), std::ios::binary | std::ios::trunc) << damaged;
  open();
  open_advanced();
  EXPECT_TRUE(driver_->find_css("#saved-settings:not([disabled])").empty())
      << "a damaged file listed profiles";
  EXPECT_NE(invoke("get_snapshot")["profilesError"], nullptr);

  // Rewritten valid: its profile is listed beside the one saved.
  std::ofstream(profiles_file(), std::ios::binary | std::ios::trunc)
      << R"({"version":1,"profiles":[{"id":"prof-7","name":"Camera kit","interfaceName":"eth1",)"
         R"("serverIp":"192.168.99.1","subnetMask":"255.255.255.0","gateway":null,"dns":[],)"
         R"("rangeStart":"192.168.99.20","rangeEnd":"192.168.99.50","leaseTimeSecs":3600}]})";
  save_as("Field kit", "192.168.99.30");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Camera kit", "Field kit"}));
  EXPECT_EQ(invoke("get_snapshot")["profilesError"], nullptr);
  EXPECT_NE(read_file(profiles_file()).find("\"Field kit\""), std::string::npos);

  // Removed: the next Save starts the file afresh.
  close();
  std::ofstream(profiles_file(), std::ios::binary | std::ios::trunc) << damaged;
  open();
  open_advanced();
  std::filesystem::remove(profiles_file());
  save_as("Sensor kit", "192.168.99.40");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Sensor kit"}));
  const std::string written = read_file(profiles_file());
  EXPECT_NE(written.find("\"Sensor kit\""), std::string::npos) << written;
  EXPECT_EQ(written.find("\"Field kit\""), std::string::npos) << written;
}

}  // namespace
}  // namespace zantry::testing
