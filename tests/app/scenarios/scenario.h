// The shared fixture of the program scenarios: an AppLab of the scenario's own, the
// built program started in it and driven through its window the way a user would (tabs,
// buttons, selects, fields), with a few reads of the page and the command bridge for
// what the test compares. Every scenario whose program is still open at its end saves
// the driver's picture of the page, failed or not, as test-results/scenario-<scenario>.png
// under the build folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/app_lab.h"
#include "tests/app/scenarios/peers.h"
#include "tests/netns/lab_peers.h"

namespace zantry::testing {

using Rows = std::vector<std::vector<std::string>>;

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts `binary` (the program by default) and waits until its page has mounted the
  // first snapshot. A second call ends the running program first.
  void open(const std::string& binary = ZANTRY_BINARY);
  // Ends the running program (its session) and waits until its process is gone.
  void close();

  // The command's answer through the page's bridge; a refusal fails the test.
  nlohmann::json invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  void tab(const std::string& name);
  // Clicks the enabled button whose whole text is `text` once there is one.
  void press(const std::string& text);
  bool enabled_button(const std::string& text);
  // Opens the select with element id `id` and chooses the item whose text starts with `item`.
  void choose(const std::string& id, const std::string& item);
  // Types `text` into the input with element id `id` instead of what it holds.
  void type(const std::string& id, const std::string& text);
  std::string value_of(const std::string& id);

  // The visible text of the page and whether it holds `text`.
  std::string page_text();
  bool shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The body rows (cell texts) of the Devices table and of the Scan tab's table.
  Rows device_rows();
  Rows scan_rows();
  // Texts of elements with role "alert" and "status" that are not hidden.
  std::vector<std::string> alerts();
  std::vector<std::string> statuses();

  // A new device on `sw` holding 192.168.99.2, where a second DHCP server on the cable sits.
  Device add_host_at_2(Switch& sw, const std::string& tag, const std::string& mac);

  // What the program has written to its standard error (the driver's log).
  std::string program_log();

  std::unique_ptr<AppLab> app_;
  WebDriver* driver_ = nullptr;
  // Files that clients leave outside the lab, removed once the lab has ended.
  std::vector<std::string> cleanup_;
};

}  // namespace zantry::testing
