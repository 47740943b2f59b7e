// The dispatcher running the real bodies: what the page receives for a few calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "apps/desktop/native/commands/argument_records_internal.h"
#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/commands/tests/fake_bodies.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "common/json.h"
#include "common/json_record.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

class Dispatch : public CoreTest {
 protected:
  CommandOutcome call(const std::string& name, const std::string& payload = "{}") {
    OutcomeLog log;
    EXPECT_TRUE(invoke_handler({name, payload, false, log.responder()}, *app_, tasks_));
    tasks_.run_all();
    EXPECT_EQ(log.outcomes.size(), 1u);
    return log.outcomes.empty() ? CommandOutcome{} : log.outcomes.front();
  }
  ManualTaskRunner tasks_;
};

TEST_F(Dispatch, SnapshotWritesTheStateWithTheLongDashUnescaped) {
  inner([](AppStateInner& s) { s.server_error = "DHCP stopped \u2014 x"; });
  const CommandOutcome o = call("poll_status");
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_TRUE(o.value.starts_with("{\"interfaces\":[{\"name\":\"eth0\",\"ipv4\":\"192.168.99.1\""));
  EXPECT_NE(o.value.find("\"serverError\":\"DHCP stopped \u2014 x\""), std::string::npos) << o.value;
}

TEST_F(Dispatch, BodyErrorsArriveUnchanged) {
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  const CommandOutcome blocked = call("start_dhcp");
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.value, kFailsafeBlockMessage);

  const CommandOutcome running =
      call("set_pool_config", R"({"pool":{"interfaceName":"eth0","serverIp":" 1.2.3.04",
      "subnetMask":"255.255.255.0","gateway":null,"dns":[],"rangeStart":"1.2.3.10","rangeEnd":"1.2.3.20",
      "leaseTimeSecs":0}})");
  EXPECT_FALSE(running.ok);
  EXPECT_EQ(running.value, "invalid server_ip:  1.2.3.04");
}

TEST_F(Dispatch, ScanRunsAsATask) {
  OutcomeLog log;
  ASSERT_TRUE(invoke_handler(
      {"refresh_scan", R"({"interfaceName":"eth0","ipv4":"1.2.3.4","netmask":"x"})", false, log.responder()},
      *app_, tasks_));
  EXPECT_TRUE(log.outcomes.empty());
  tasks_.run_all();
  ASSERT_EQ(log.outcomes.size(), 1u);
  EXPECT_FALSE(log.outcomes[0].ok);
  EXPECT_EQ(log.outcomes[0].value, "invalid netmask: x");
}

// A pool that cannot start a thread for the job: the scan answers its cancelled task,
// the update check, which never answers an error, the unchecked record and a log line.
TEST_F(Dispatch, BlockingTasksThatNoThreadTakesAnswerTheirOwnWay) {
  struct NoThreads final : TaskRunner {
    void post(std::function<void()>) override {
      throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
    }
  } no_threads;
  struct Case {
    const char* command;
    const char* payload;
    bool ok;
    std::string answer;
    std::string log;
  };
  const Case cases[] = {
      {"refresh_scan", R"({"interfaceName":"eth0","ipv4":"192.168.99.1","netmask":"255.255.255.0"})", false,
       "task 1 was cancelled", ""},
      {"check_for_update", "{}", true, write_json(update_info_unchecked("0.1.2")),
       "[update] check task failed: task 2 was cancelled\n"},
  };
  for (const auto& c : cases) {
    OutcomeLog log;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(invoke_handler({c.command, c.payload, false, log.responder()}, *app_, no_threads));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(log.outcomes.size(), 1u) << c.command;
    EXPECT_EQ(log.outcomes[0].ok, c.ok) << c.command;
    EXPECT_EQ(log.outcomes[0].value, c.answer) << c.command;
    EXPECT_EQ(err, c.log) << c.command;
  }
  EXPECT_TRUE(world([](FakeWorld& w) { return w.scans.empty(); }));
}

TEST_F(Dispatch, UpdatePageAnswersNull) {
  const CommandOutcome o = call("open_update_page", R"({"url":"  "})");
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value, "null");
  EXPECT_EQ(world([](FakeWorld& w) { return w.opened_urls.size(); }), 1u);
}

class DispatchWithProfilesFile : public Dispatch {
 protected:
  void SetUp() override {
    const std::filesystem::path file = scratch_ / "profiles.json";
    world([file](FakeWorld& w) { w.open_profiles = [file] { return open_profile_store_at(file); }; });
    start();
  }
  // The answer's JSON; a refusal fails the test.
  Json answer(const std::string& name, const Json& args) {
    const CommandOutcome o = call(name, dump_json(args));
    EXPECT_TRUE(o.ok) << name << ": " << o.value;
    return read_json_value(o.value).value_or(Json());
  }
  ScratchDir scratch_{"zantry-core"};
};

// The golden pool, whose every key differs from the default pool's, sent as the page
// sends it: each key comes back through the argument reader in both forms, the pool's
// reading and writing, and a profile saved to the file, read at the next start and
// applied.
TEST_F(DispatchWithProfilesFile, EveryPoolKeySurvivesTheCommandsAndTheProfilesFile) {
  const Json pool = read_json_value(golden("pool_config.json")).value();
  // The keys the reader reads, in its order: a key missing from the golden fails here.
  const auto keys = pool_config_dto_keys();
  for (const std::string_view key : keys)
    ASSERT_TRUE(pool.contains(key)) << key << " is not in pool_config.json";
  auto expect_pool = [&](const Json& got, std::string_view where) {
    for (const std::string_view key : keys) {
      EXPECT_EQ(got.is_object() ? got.value(key, Json()) : Json(), pool.at(key))
          << key << " did not survive " << where;
    }
  };
  Json positional = Json::array();
  for (const std::string_view key : keys) positional.push_back(pool.at(key));

  expect_pool(answer("set_pool_config", {{"pool", positional}})["pool"], "set_pool_config, array form");
  expect_pool(answer("set_pool_config", {{"pool", pool}})["pool"], "set_pool_config");
  const Json saved = answer("save_profile", {{"req", {{"name", "Kit"}}}})["profiles"][0];
  expect_pool(saved, "save_profile");

  start();
  const Json applied = answer("apply_profile", {{"id", saved["id"]}});
  expect_pool(applied["profiles"][0], "the profiles file");
  expect_pool(applied["pool"], "apply_profile");
}

}  // namespace
}  // namespace zantry::testing
