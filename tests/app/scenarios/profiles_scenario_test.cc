// Saved profiles across runs of the program with one config folder: kept and applied in
// the next run; a damaged file is never touched, while the saves of the run still show.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

TEST_F(Profiles, KeptAcrossRunsAndADamagedFileIsNeverTouched) {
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

  // A file that does not read: the run keeps its saves in memory and leaves it alone.
  close();
  const std::string damaged = "{\n  \"version\": 1,\n  \"profiles\": [ {\"id\": \"a\", \"name\": \"Half";
  std::ofstream(profiles_file(), std::ios::binary | std::ios::trunc) << damaged;
  open();
  open_advanced();
  EXPECT_TRUE(driver_->find_css("#saved-settings:not([disabled])").empty())
      << "a damaged file listed profiles";
  save_as("Field kit", "192.168.99.21");
  save_as("Spare kit", "192.168.99.22");
  EXPECT_EQ(read_file(profiles_file()), damaged);
  std::this_thread::sleep_for(3s);  // a few polls later they are still there
  EXPECT_EQ(listed(), (std::vector<std::string>{"Field kit", "Spare kit"}));
  close();
  EXPECT_EQ(read_file(profiles_file()), damaged);
  EXPECT_FALSE(std::filesystem::exists(profiles_file() + ".tmp"));
  open();  // the picture at the end shows the run after
}

}  // namespace
}  // namespace zantry::testing
