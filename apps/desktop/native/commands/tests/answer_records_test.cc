// The written form of every answer record against the golden texts in tests/contract/,
// which the front end's tests read as their fixtures too.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/argument_records.h"
#include "apps/desktop/native/commands/argument_records_internal.h"
#include "apps/desktop/native/commands/record_mapping_internal.h"
#include "apps/desktop/native/commands/tests/contract_fixtures.h"
#include "common/json_record.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using namespace zantry::testing;

// One address per record type, so a case can say which record it writes.
template <typename Record>
constexpr char kRecordTag = 0;

struct GoldenCase {
  template <typename Record>
  GoldenCase(std::string file, const Record& record)
      : file(std::move(file)), written(write_json(record)), record(&kRecordTag<Record>) {}

  std::string file;
  std::string written;
  const void* record;
};

class GoldenText : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenText, WriterGivesTheContractText) {
  const auto& c = GetParam();
  std::string expected = golden(c.file);
  ASSERT_FALSE(expected.empty()) << "missing " << (contract_dir() / c.file);
  EXPECT_EQ(c.written, expected) << c.file;
}

LeaseDto escapes_lease() {
  // quote, backslash, the five short escapes, two other controls, non-ASCII, and a
  // byte that is no UTF-8
  return LeaseDto{.ip = "192.168.99.20",
                  .mac = "02:00:00:00:00:01",
                  .hostname = std::string("q\"b\\s \b\t\n\f\r \x01\x1f caf\xC3\xA9 \xFF end")};
}

UpdateInfo checked_update() {
  return UpdateInfo{.update_available = true,
                    .current_version = "0.1.2",
                    .latest_version = "0.2.0",
                    .download_url = "https://zantry.example/zantry/releases/0.2.0",
                    .page_url = "https://zantry.example/zantry/releases/0.2.0",
                    .dmg_url = "https://downloads.zantry.example/zantry/macos-arm64/latest.dmg",
                    .checked = true};
}

// One row per file in tests/contract/ and at least one per record of WrittenRecords:
// GoldenFiles below fails for a file with neither a row here nor a suite in
// goldens_read_elsewhere(), and for a record that no row writes.
std::vector<GoldenCase> golden_cases() {
  return {
      GoldenCase{"app_snapshot.json", fixture_snapshot()},
      GoldenCase{"app_snapshot_empty.json", fixture_empty_snapshot()},
      GoldenCase{"poll_status.json", fixture_poll_status()},
      GoldenCase{"poll_status_listening.json",
                 fixture_poll_status_serving(DhcpServer::AnswerState::AwaitingProbe)},
      GoldenCase{"poll_status_waiting_for_interface.json",
                 fixture_poll_status_serving(DhcpServer::AnswerState::InterfaceMissing)},
      GoldenCase{"poll_status_pool_held.json",
                 fixture_poll_status_serving(DhcpServer::AnswerState::PoolHeld)},
      GoldenCase{"poll_status_no_cable.json", fixture_poll_status_no_cable()},
      GoldenCase{"failsafe_details.json", fixture_failsafe_details()},
      GoldenCase{"pool_config.json", pool_to_dto(fixture_every_field_pool())},
      GoldenCase{"interfaces.json", interface_rows(fixture_interfaces())},
      GoldenCase{"lease.json", lease_to_dto(fixture_leases()[0])},
      GoldenCase{"lease_escapes.json", escapes_lease()},
      GoldenCase{"scan_host.json", scan_host_to_dto(fixture_scan_hosts()[0])},
      GoldenCase{"profile.json", profile_to_dto(fixture_profile())},
      GoldenCase{"share_status.json", share_status_to_dto(fixture_share_view())},
      GoldenCase{"update_info.json", checked_update()},
      GoldenCase{"update_info_unchecked.json", update_info_unchecked("0.1.2")},
      GoldenCase{"web_ui_info.json", WebUiInfo{"http://127.0.0.1:17890", 17890, "127.0.0.1"}},
      GoldenCase{"helper_protocol_info.json", HelperProtocolInfo{.expected = 0, .helper = 0}},
  };
}

// Goldens whose native case is in another component's suite, with the suites that read them.
std::map<std::string, std::vector<std::string>> goldens_read_elsewhere() {
  return {
      {"shared_texts.json",
       {"components/webui/tests/status_page_test.cc", "components/failsafe/tests/failsafe_check_test.cc"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Records, GoldenText, ::testing::ValuesIn(golden_cases()), [](const auto& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.'));
  for (auto& ch : name)
    if (ch == '_') ch = 'X';
  return name;
});

TEST(GoldenFiles, EachHasACase) {
  std::set<std::string> cased;
  for (const GoldenCase& c : golden_cases()) cased.insert(c.file);
  const auto elsewhere = goldens_read_elsewhere();
  for (const auto& entry : std::filesystem::directory_iterator(contract_dir())) {
    const std::string file = entry.path().filename().string();
    if (cased.contains(file)) continue;
    const auto suites = elsewhere.find(file);
    if (suites == elsewhere.end()) {
      ADD_FAILURE() << "tests/contract/" << file << " has no case: add its row to golden_cases()";
      continue;
    }
    for (const std::string& suite : suites->second) {
      EXPECT_NE(read_file(source_path(suite)).find("tests/contract/" + file), std::string::npos)
          << suite << " does not read tests/contract/" << file;
    }
  }
}

// A record write_json takes (WrittenRecords) with no case here would reach the page
// with no golden text for either side's tests to hold it to.
TEST(GoldenFiles, EachWrittenRecordHasACase) {
  std::set<const void*> cased;
  for (const GoldenCase& c : golden_cases()) cased.insert(c.record);
  const auto expect_cased = [&]<typename Record>(const Record& record) {
    EXPECT_TRUE(cased.contains(&kRecordTag<Record>))
        << "no row of golden_cases() writes the record whose default is " << write_json(record);
  };
  std::apply([&](const auto&... records) { (expect_cased(records), ...); }, WrittenRecords{});
}

// The golden pool is the fixture of the pool's round trips on both sides, so each of its
// keys differs from the default pool's and from what a reader falls back to without the
// key (an empty record, an empty profile): a new key written with such a value fails here.
// The keys come from the reader's own table, so a new key fails here until the golden
// pool holds it.
TEST(GoldenPool, EveryKeyHasAValueOfItsOwn) {
  const Json pool = read_json_value(golden("pool_config.json")).value();
  const Json fallbacks[] = {to_json(pool_to_dto(PoolConfig::default_pool())), to_json(PoolConfigDto{}),
                            to_json(profile_to_dto(SavedProfile{}).pool)};
  for (const std::string_view key : pool_config_dto_keys()) {
    ASSERT_TRUE(pool.contains(key)) << key << " is not in pool_config.json";
    for (const Json& fallback : fallbacks) {
      EXPECT_NE(pool.at(key), fallback.value(key, Json())) << key << " as in " << dump_json(fallback);
    }
  }
}

// The page sends back the pool it was shown: the argument reader takes the written
// text, in its object and its array form, back to the record, and reads the pool keys
// of a profile as that profile's pool.
TEST(PoolArgument, ReadsTheWrittenPoolBack) {
  const PoolConfigDto shown = pool_to_dto(fixture_every_field_pool());
  const Json object = read_json_value(golden("pool_config.json")).value();
  EXPECT_EQ(pool_config_dto_from_value(object).value(), shown);
  Json array = Json::array();
  for (const auto& member : object.items()) array.push_back(member.value());
  EXPECT_EQ(pool_config_dto_from_value(array).value(), shown);

  const Json profile = read_json_value(golden("profile.json")).value();
  EXPECT_EQ(pool_config_dto_from_value(profile).value(), profile_to_dto(fixture_profile()).pool);
}

// The page compares these parts of the two answers as text.
TEST(SharedWriters, PollAndSnapshotCarryTheSameText) {
  const std::string snapshot = write_json(fixture_snapshot());
  const std::string poll = write_json(fixture_poll_status());
  for (const std::string& part :
       {write_json(fixture_failsafe_details()), write_json(interface_rows(fixture_interfaces()))}) {
    EXPECT_NE(snapshot.find(part), std::string::npos) << part;
    EXPECT_NE(poll.find(part), std::string::npos) << part;
  }
}

TEST(AppSnapshotText, FailsafeOkFollowsTheReason) {
  AppSnapshot s;
  EXPECT_NE(write_json(s).find(R"("failsafeOk":true,"failsafeReason":null)"), std::string::npos);
  s.failsafe_reason = "blocked";
  EXPECT_NE(write_json(s).find(R"("failsafeOk":false,"failsafeReason":"blocked")"), std::string::npos);
  PollStatus p;
  p.failsafe_reason = "blocked";
  EXPECT_NE(write_json(p).find(R"("failsafeOk":false,"failsafeReason":"blocked")"), std::string::npos);
}

TEST(HelperProtocolText, AnUnknownHelperVersionIsNull) {
  EXPECT_EQ(write_json(HelperProtocolInfo{.expected = 4294967295u, .helper = std::nullopt}),
            R"({"expected":4294967295,"helper":null})");
}

TEST(FailsafeDetailsText, WholeU64Range) {
  FailsafeDetails d = fixture_failsafe_details();
  d.checked_at_unix = 18446744073709551615u;
  EXPECT_NE(write_json(d).find(R"("checkedAtUnix":18446744073709551615})"), std::string::npos);
}

}  // namespace
}  // namespace zantry
