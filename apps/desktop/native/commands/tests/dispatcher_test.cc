/*
 * Drives invoke_handler with fake bodies and a manual task runner and checks each command's
 * outcome: refused arguments and their exact messages, accepted arguments as recorded body calls,
 * fixed answers, exact name matching, task posting, a pool that refuses a post, nesting limits and
 * repeated keys. The fixture's call helper runs posted tasks to their end and demands exactly one
 * outcome, so most cases need to know only which names are tasks. Further tests tie the command
 * table to the page's command map in commands.ts and to the fuzzer's command pick and seed corpus.
 */
#include "apps/desktop/native/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "apps/desktop/native/commands/dispatcher_internal.h"
#include "apps/desktop/native/commands/tests/contract_fixtures.h"
#include "apps/desktop/native/commands/tests/fake_bodies.h"
#include "apps/desktop/native/commands/tests/fuzz/dispatch_input.h"
#include "tests/support/test_helpers.h"

#include <fmt/format.h>

namespace zantry {
namespace {

using namespace zantry::testing;

// Must name exactly the table's task commands: call expects these, and only these, to answer after
// run_all, and EveryCommandOfTheTableIsAnsweredOnce checks the table holds this many of them.
const char* const kTaskCommands[] = {"refresh_scan", "check_for_update", "open_web_ui"};

bool is_task(const std::string& name) {
  for (auto* t : kTaskCommands)
    if (name == t) return true;
  return false;
}

class Dispatcher : public ::testing::Test {
 protected:
  // The stubs come from the contract fixtures so an answer can be held to write_json of the same
  // record; the update record's version "0.1.2" is the one get_app_version answers.
  Dispatcher() {
    bodies.snapshot = fixture_snapshot();
    bodies.poll = fixture_poll_status();
    bodies.interfaces = interface_rows(fixture_interfaces());
    bodies.update = update_info_unchecked("0.1.2");
  }

  // Runs one call to its end (tasks included) and gives its one outcome; a second
  // outcome fails the test.
  CommandOutcome call(const std::string& name, const std::string& payload = "{}", bool bytes = false) {
    // count and got are captured by reference because a task's responder runs later, inside
    // run_all, still within this call.
    int count = 0;
    CommandOutcome got;
    CommandCall c{name, payload, bytes, [&](CommandOutcome o) {
                    if (++count > 1) ADD_FAILURE() << name << " answered twice";
                    got = std::move(o);
                  }};
    // Every name given here must be a command; NamesMatchExactly calls invoke_handler directly for
    // the false case.
    EXPECT_TRUE(invoke_handler(std::move(c), bodies, tasks)) << name;
    // A task must not answer before the runner runs it, and exactly one job must wait, so the
    // dispatcher posted neither none nor two.
    if (is_task(name)) {
      EXPECT_EQ(count, 0) << name << " answered before its task ran";
      EXPECT_EQ(tasks.pending(), 1u);
      tasks.run_all();
    }
    // One outcome after the tasks ran, for tasks and at-once commands alike; a refusal counts as
    // that outcome.
    EXPECT_EQ(count, 1) << name << " " << payload;
    return got;
  }

  FakeBodies bodies;
  ManualTaskRunner tasks;
};

// A pool with all eight keys, gateway and a one-address dns included; its body call in
// ReadArgumentsReachTheBody lists the fields in the pool's order.
constexpr const char* kPool =
    R"({"interfaceName":"eth1","serverIp":"192.168.99.1","subnetMask":"255.255.255.0","gateway":"192.168.99.1",)"
    R"("dns":["192.168.99.1"],"rangeStart":"192.168.99.10","rangeEnd":"192.168.99.50","leaseTimeSecs":3600})";

// A pool object with `over` replacing or adding members (a small textual splice).
std::string pool_with(const std::string& members) {
  // The base holds three of the eight required keys, so a case adding one wrongly typed key is
  // refused for that type, which is reported before any missing key.
  std::string p = R"({"interfaceName":"eth1","subnetMask":"255.255.255.0","rangeStart":"192.168.99.10")";
  return p + (members.empty() ? "" : "," + members) + "}";
}

// One refused call: the command name, its JSON payload text and the whole answer text it must
// give.
struct RefusalCase {
  const char* command;
  std::string args;
  std::string expected;
};

// The refusal text of one argument in the form the dispatcher's header gives; cases compare whole
// answers against it.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

TEST_F(Dispatcher, RefusedArgumentsAnswerTheReasonAndRunNoBody) {
  auto pool_refusal = [](const std::string& reason) { return invalid("pool", "set_pool_config", reason); };
  // The cases show: keys are case-sensitive ("Pool" and "InterfaceName" are not found); a pool
  // array needs exactly eight elements; integers outside u32, even past 64 bits, are named by
  // their literal digits; any number with a fraction or exponent is a float, shown as 3600.0 for
  // 36e2 but as 1e21 for 1e21; a string in a refusal is shown with its escapes.
  const RefusalCase cases[] = {
      // the record itself
      {"set_pool_config", "{}", pool_refusal("command set_pool_config missing required key pool")},
      {"set_pool_config", R"({"pool":null})",
       pool_refusal("invalid type: null, expected struct PoolConfigDto")},
      {"set_pool_config", R"({"pool":"eth1"})",
       pool_refusal(R"(invalid type: string "eth1", expected struct PoolConfigDto)")},
      {"set_pool_config", R"({"pool":{}})", pool_refusal("missing field `interfaceName`")},
      {"set_pool_config", R"({"Pool":{}})",
       pool_refusal("command set_pool_config missing required key pool")},
      {"set_pool_config", R"({"pool":[]})",
       pool_refusal("invalid length 0, expected struct PoolConfigDto with 8 elements")},
      {"set_pool_config", R"({"pool":["eth1","192.168.99.1","255.255.255.0",null,[],"a","b"]})",
       pool_refusal("invalid length 7, expected struct PoolConfigDto with 8 elements")},
      {"set_pool_config", R"({"pool":["eth1","192.168.99.1","255.255.255.0",null,[],"a","b",3600,0]})",
       pool_refusal("invalid length 9, expected fewer elements in array")},
      {"set_pool_config", R"({"pool":[null,"192.168.99.1","255.255.255.0",null,[],"a","b",3600]})",
       pool_refusal("invalid type: null, expected a string")},
      // lease time: u32 only, written as an integer
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":4294967296)") + "}",
       pool_refusal("invalid value: integer `4294967296`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":-1)") + "}",
       pool_refusal("invalid value: integer `-1`, expected u32")},
      // integers beyond 64 bits are integers still, named by their digits
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":18446744073709551616)") + "}",
       pool_refusal("invalid value: integer `18446744073709551616`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":-9223372036854775809)") + "}",
       pool_refusal("invalid value: integer `-9223372036854775809`, expected u32")},
      {"set_pool_config",
       R"({"pool":)" + pool_with(R"("leaseTimeSecs":100000000000000000000000000000)") + "}",
       pool_refusal("invalid value: integer `100000000000000000000000000000`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":3600.0)") + "}",
       pool_refusal("invalid type: floating point `3600.0`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":36e2)") + "}",
       pool_refusal("invalid type: floating point `3600.0`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":1e21)") + "}",
       pool_refusal("invalid type: floating point `1e21`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":1.5)") + "}",
       pool_refusal("invalid type: floating point `1.5`, expected u32")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("leaseTimeSecs":"3600")") + "}",
       pool_refusal(R"(invalid type: string "3600", expected u32)")},
      // dns
      {"set_pool_config", R"({"pool":)" + pool_with(R"("dns":"8.8.8.8")") + "}",
       pool_refusal(R"(invalid type: string "8.8.8.8", expected a sequence)")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("dns":["1.1.1.1",5])") + "}",
       pool_refusal("invalid type: integer `5`, expected a string")},
      // members in byte order: dns before serverIp, whatever the document order; types
      // before missing keys
      {"set_pool_config", R"({"pool":)" + pool_with(R"("serverIp":7,"dns":{})") + "}",
       pool_refusal("invalid type: map, expected a sequence")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("serverIp":false,"dns":[],"leaseTimeSecs":1)") + "}",
       pool_refusal("invalid type: boolean `false`, expected a string")},
      {"set_pool_config", R"({"pool":)" + pool_with(R"("gateway":5)") + "}",
       pool_refusal("invalid type: integer `5`, expected a string")},
      {"set_pool_config", R"({"pool":{"interfaceName":"eth1","InterfaceName":1}})",
       pool_refusal("missing field `serverIp`")},
      // share
      {"set_share_config", R"({"share":{}})",
       invalid("share", "set_share_config", "missing field `enabled`")},
      {"set_share_config", R"({"share":{"enabled":true}})",
       invalid("share", "set_share_config", "missing field `uplinkIface`")},
      {"set_share_config", R"({"share":{"enabled":"true","uplinkIface":"wlan0"}})",
       invalid("share", "set_share_config", R"(invalid type: string "true", expected a boolean)")},
      {"set_share_config", R"({"share":{"enabled":true,"uplinkIface":"wlan0","lanCidr":24}})",
       invalid("share", "set_share_config", "invalid type: integer `24`, expected a string")},
      {"set_share_config", R"({"share":"wlan0"})",
       invalid("share", "set_share_config",
               R"(invalid type: string "wlan0", expected struct ShareConfigDto)")},
      {"set_share_config", R"({"share":[true,"wlan0",null]})",
       invalid("share", "set_share_config",
               "invalid length 3, expected struct ShareConfigDto with 4 elements")},
      {"set_share_config", R"({"share":[true,"wlan0",null,null,null]})",
       invalid("share", "set_share_config", "invalid length 5, expected fewer elements in array")},
      // assign
      {"simulate_assign", R"({"req":{}})", invalid("req", "simulate_assign", "missing field `mac`")},
      {"simulate_assign", R"({"req":[null,null]})",
       invalid("req", "simulate_assign", "invalid type: null, expected a string")},
      {"simulate_assign", R"({"req":["02:00:00:00:00:01"]})",
       invalid("req", "simulate_assign", "invalid length 1, expected struct AssignRequest with 2 elements")},
      {"simulate_assign", R"({"req":7})",
       invalid("req", "simulate_assign", "invalid type: integer `7`, expected struct AssignRequest")},
      // profiles
      {"save_profile", R"({"req":{"pool":null}})", invalid("req", "save_profile", "missing field `name`")},
      {"save_profile", R"({"req":{"name":"n","pool":{}}})",
       invalid("req", "save_profile", "missing field `interfaceName`")},
      {"save_profile", R"({"req":{"name":"n","pool":[1]}})",
       invalid("req", "save_profile", "invalid type: integer `1`, expected a string")},
      // an argument array that ends before its optional fields is refused, as files' arrays are not
      {"save_profile", R"({"req":["n"]})",
       invalid("req", "save_profile",
               "invalid length 1, expected struct SaveProfileRequest with 2 elements")},
      {"save_profile", R"({"req":[]})",
       invalid("req", "save_profile",
               "invalid length 0, expected struct SaveProfileRequest with 2 elements")},
      {"rename_profile", R"({"req":{}})", invalid("req", "rename_profile", "missing field `id`")},
      {"rename_profile", R"({"req":{"name":"n"}})", invalid("req", "rename_profile", "missing field `id`")},
      {"rename_profile", R"({"req":null})",
       invalid("req", "rename_profile", "invalid type: null, expected struct RenameProfileRequest")},
      {"delete_profile", R"({"id":5})",
       invalid("id", "delete_profile", "invalid type: integer `5`, expected a string")},
      {"delete_profile", R"({"id":null})",
       invalid("id", "delete_profile", "invalid type: null, expected a string")},
      {"delete_profile", "{}",
       invalid("id", "delete_profile", "command delete_profile missing required key id")},
      {"delete_profile", " ",
       invalid("id", "delete_profile", "command delete_profile missing required key id")},
      {"delete_profile", R"({"id":18446744073709551616})",
       invalid("id", "delete_profile", "invalid type: integer `18446744073709551616`, expected a string")},
      {"apply_profile", R"({"id":["p"]})",
       invalid("id", "apply_profile", "invalid type: sequence, expected a string")},
      // plain arguments, read in the table's order
      {"select_interface", "{}",
       invalid("name", "select_interface", "command select_interface missing required key name")},
      {"select_interface", R"({"ipv4":"1.2.3.4"})",
       invalid("name", "select_interface", "command select_interface missing required key name")},
      {"select_interface", R"({"name":"eth1"})",
       invalid("ipv4", "select_interface", "command select_interface missing required key ipv4")},
      {"set_simulate_safe_network", R"({"safe":"true"})",
       invalid("safe", "set_simulate_safe_network", R"(invalid type: string "true", expected a boolean)")},
      {"set_simulate_safe_network", R"({"safe":1})",
       invalid("safe", "set_simulate_safe_network", "invalid type: integer `1`, expected a boolean")},
      {"set_simulate_safe_network", R"({"safe":null})",
       invalid("safe", "set_simulate_safe_network", "invalid type: null, expected a boolean")},
      {"helper_set_forwarding", "{}",
       invalid("value", "helper_set_forwarding", "command helper_set_forwarding missing required key value")},
      {"open_update_page", R"({"url":5})",
       invalid("url", "open_update_page", "invalid type: integer `5`, expected a string")},
      {"set_simulate_safe_network", R"({"safe":"a\"b\\\n"})",
       invalid("safe", "set_simulate_safe_network",
               R"(invalid type: string "a\"b\\\n", expected a boolean)")},
      {"apply_profile", R"({"id":{}})",
       invalid("id", "apply_profile", "invalid type: map, expected a string")},
      // a task reads its arguments on the task
      {"refresh_scan", R"({"interfaceName":"eth1","ipv4":"192.168.99.1"})",
       invalid("netmask", "refresh_scan", "command refresh_scan missing required key netmask")},
      {"refresh_scan", R"({"interfaceName":1})",
       invalid("interfaceName", "refresh_scan", "invalid type: integer `1`, expected a string")},
      // a payload that is no object has no keys
      {"delete_profile", "[\"p1\"]",
       invalid("id", "delete_profile", "command delete_profile missing required key id")},
  };
  // Clearing the recorded calls per case lets the last check show that no body ran for this
  // payload in particular.
  for (const auto& c : cases) {
    bodies.calls.clear();
    auto got = call(c.command, c.args);
    EXPECT_FALSE(got.ok) << c.command << " " << c.args;
    EXPECT_EQ(got.value, c.expected) << c.command << " " << c.args;
    EXPECT_TRUE(bodies.calls.empty()) << c.command << " ran its body for " << c.args;
  }
}

// The bytes are never parsed: a command with an argument refuses its first one, even an optional
// one such as url, and a command without arguments ignores the payload, so get_snapshot with
// "\xff" runs its body once.
TEST_F(Dispatcher, ABytesPayloadRefusesEveryArgumentButIsNotLookedAtWithoutOne) {
  auto got = call("set_pool_config", "\x01\x02", /*bytes=*/true);
  EXPECT_EQ(
      got.value,
      invalid("pool", "set_pool_config",
              "command set_pool_config expected a value for key pool but the IPC call used a bytes payload"));
  got = call("open_update_page", "", true);
  EXPECT_EQ(
      got.value,
      invalid("url", "open_update_page",
              "command open_update_page expected a value for key url but the IPC call used a bytes payload"));
  EXPECT_TRUE(bodies.calls.empty());
  got = call("get_snapshot", "\xff", true);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(bodies.calls, std::vector<std::string>{"get_snapshot"});
}

// A payload cut off mid-value refuses id with the reader's parse message after the fixed prefix,
// so only that prefix is compared.
TEST_F(Dispatcher, AnUnreadablePayloadRefusesTheFirstArgument) {
  auto got = call("delete_profile", R"({"id":)");
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.value.starts_with("invalid args `id` for command `delete_profile`: ")) << got.value;
  EXPECT_TRUE(bodies.calls.empty());
  EXPECT_TRUE(call("get_snapshot", "{").ok);  // never looked at
}

struct AcceptCase {
  const char* command;
  std::string args;
  std::string body_call;
};

// The recorded calls show how each value arrived: a present optional is quoted and an absent or
// null one is none, so an empty gateway ('') stays distinct from none. Unknown keys, snake_case
// spellings and key order are ignored, texts arrive untrimmed, and 4294967295 is the largest lease
// time read.
TEST_F(Dispatcher, ReadArgumentsReachTheBody) {
  const AcceptCase cases[] = {
      {"get_snapshot", R"({"pool":null,"id":5,"req":[],"zz":{}})", "get_snapshot"},
      {"get_snapshot", "", "get_snapshot"},
      {"poll_status", "{}", "poll_status"},
      {"start_dhcp", "{}", "start_dhcp"},
      {"stop_dhcp", "{}", "stop_dhcp"},
      {"list_interfaces", "{}", "list_interfaces"},
      {"set_simulate_safe_network", R"({"safe":true})", "set_simulate_safe_network(true)"},
      {"set_simulate_safe_network", R"({"safe":false,"value":1})", "set_simulate_safe_network(false)"},
      {"set_pool_config", std::string(R"({"pool":)") + kPool + "}",
       "set_pool_config(eth1,192.168.99.1,255.255.255.0,'192.168.99.1',[192.168.99.1],192.168.99.10,192.168.99.50,3600)"},
      // no gateway, further keys of any value, keys in reverse order, untrimmed texts
      {"set_pool_config",
       R"({"pool":{"x":{"y":[1]},"leaseTimeSecs":4294967295,"rangeEnd":" b ","rangeStart":"a","dns":[],)"
       R"("subnetMask":"m","serverIp":"s","interfaceName":" eth1 ","interface_name":7}})",
       "set_pool_config( eth1 ,s,m,none,[],a, b ,4294967295)"},
      {"set_pool_config",
       R"({"pool":)" +
           pool_with(R"("serverIp":"s","dns":["",""],"gateway":"","rangeEnd":"e","leaseTimeSecs":0)") + "}",
       "set_pool_config(eth1,s,255.255.255.0,'',[|],192.168.99.10,e,0)"},
      {"set_pool_config", R"({"pool":["eth1","s","m",null,["d"],"a","b",60]})",
       "set_pool_config(eth1,s,m,none,[d],a,b,60)"},
      {"select_interface", R"({"ipv4":"","name":"eth1"})", "select_interface(eth1,)"},
      {"simulate_assign", R"({"req":{"mac":"aa","hostname":null}})", "simulate_assign(aa,none)"},
      {"simulate_assign", R"({"req":{"mac":"aa"}})", "simulate_assign(aa,none)"},
      {"simulate_assign", R"({"req":["aa","pc"]})", "simulate_assign(aa,'pc')"},
      {"save_profile", R"({"req":{"name":" n "}})", "save_profile( n ,none)"},
      {"save_profile", R"({"req":{"name":"n","pool":null}})", "save_profile(n,none)"},
      {"save_profile", R"({"req":["n",["eth1","s","m","g",[],"a","b",1]]})",
       "save_profile(n,eth1,s,m,'g',[],a,b,1)"},
      {"rename_profile", R"({"req":{"name":"new","id":"p1"}})", "rename_profile(p1,new)"},
      {"delete_profile", R"({"id":"p1"})", "delete_profile(p1)"},
      {"apply_profile", R"({"id":""})", "apply_profile()"},
      {"set_share_config", R"({"share":{"enabled":true,"uplinkIface":"wlan0"}})",
       "set_share_config(true,wlan0,none,none)"},
      {"set_share_config", R"({"share":[false,"",null,"10.0.0.0/24"]})",
       "set_share_config(false,,none,'10.0.0.0/24')"},
      {"open_update_page", R"({"url":null})", "open_update_page(none)"},
      {"open_update_page", "{}", "open_update_page(none)"},
      {"open_update_page", "", "open_update_page(none)"},
      {"open_update_page", R"({"url":"  "})", "open_update_page('  ')"},
      {"refresh_scan", R"({"interfaceName":"eth1","ipv4":"192.168.99.1","netmask":"bad"})",
       "refresh_scan(eth1,192.168.99.1,bad)"},
      {"check_for_update", "{}", "check_for_update"},
      {"open_web_ui", "{}", "open_web_ui"},
  };
  for (const auto& c : cases) {
    bodies.calls.clear();
    auto got = call(c.command, c.args);
    EXPECT_TRUE(got.ok) << c.command << " " << c.args << ": " << got.value;
    EXPECT_EQ(bodies.calls, std::vector<std::string>{c.body_call}) << c.command << " " << c.args;
  }
}

// Each answer is the writer's text of the record the body returned: set_share_config answers the
// snapshot, open_update_page answers null, and an emptied interface list writes [].
TEST_F(Dispatcher, AnswersAreTheRecordsWriters) {
  EXPECT_EQ(call("get_snapshot").value, write_json(bodies.snapshot));
  EXPECT_EQ(call("set_share_config", R"({"share":[true,"x",null,null]})").value, write_json(bodies.snapshot));
  EXPECT_EQ(call("poll_status").value, write_json(bodies.poll));
  EXPECT_EQ(call("list_interfaces").value, write_json(bodies.interfaces));
  EXPECT_EQ(call("check_for_update").value, write_json(bodies.update));
  EXPECT_EQ(call("open_web_ui").value,
            R"({"url":"http://127.0.0.1:17890","port":17890,"bindHost":"127.0.0.1"})");
  EXPECT_EQ(call("open_update_page").value, "null");
  bodies.interfaces.clear();
  EXPECT_EQ(call("list_interfaces").value, "[]");
}

TEST_F(Dispatcher, FixedAnswers) {
  struct Fixed {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Fixed cases[] = {
      {"get_app_version", "{}", R"("0.1.2")"},
      {"helper_ping", "{}", R"x("pong (non-macos stub)")x"},
      {"helper_status", "{}", "1"},
      {"helper_register", "{}", "1"},
      {"helper_protocol", "{}", R"({"expected":0,"helper":0})"},
      {"helper_open_settings", "{}", "null"},
      {"helper_set_forwarding", R"({"value":true})", "true"},
      {"helper_set_forwarding", R"({"value":false})", "false"},
  };
  // throw_text is set so any body that ran would throw and fail its case; none does, and the two
  // rounds show the answers stay the same on repeat.
  bodies.throw_text = "no body may run";
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      auto got = call(c.command, c.args);
      EXPECT_TRUE(got.ok) << c.command;
      EXPECT_EQ(got.value, c.answer) << c.command;
    }
  }
  EXPECT_TRUE(bodies.calls.empty());
  // The version answered is app_version(), written as a JSON string.
  EXPECT_EQ(app_version(), "0.1.2");
}

TEST_F(Dispatcher, NamesMatchExactly) {
  const char* names[] = {"Get_snapshot",
                         "GET_SNAPSHOT",
                         "getSnapshot",
                         "get_snapshot ",
                         " get_snapshot",
                         "get-snapshot",
                         "",
                         "helper_",
                         "refresh_scan\n",
                         "poll",
                         "a_name_much_longer_than_any_command_of_the_table"};
  for (const char* name : names) {
    bool answered = false;
    CommandCall c{name, "{}", false, [&](CommandOutcome) { answered = true; }};
    // False with the responder never called: the caller, not the dispatcher, answers a name that
    // is no command.
    EXPECT_FALSE(invoke_handler(std::move(c), bodies, tasks)) << "[" << name << "]";
    EXPECT_FALSE(answered);
  }
  // Thirteen bytes with a trailing NUL are not get_snapshot: names compare by length and bytes,
  // not as C strings.
  std::string embedded_nul("get_snapshot\0", 13);
  EXPECT_FALSE(
      invoke_handler(CommandCall{embedded_nul, "{}", false, [](CommandOutcome) { FAIL(); }}, bodies, tasks));
  // A name that is no command posts no task and runs no body.
  EXPECT_EQ(tasks.pending(), 0u);
  EXPECT_TRUE(bodies.calls.empty());
}

// Every name of the table is a command, answered once, as a task exactly when it is in
// kTaskCommands; a second entry under a name would never be reached.
TEST_F(Dispatcher, EveryCommandOfTheTableIsAnsweredOnce) {
  const auto names = command_names();
  // A repeated name would leave its second entry unreachable, so the table's names must be unique.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size()) << "a name twice";
  std::size_t tasks_seen = 0;
  for (std::string_view name : names) {
    // call itself checks the single outcome and that exactly the kTaskCommands names post a task.
    call(std::string(name));
    if (is_task(std::string(name))) ++tasks_seen;
  }
  // A task name absent from the table makes this count fall short of the array's size.
  EXPECT_EQ(tasks_seen, std::size(kTaskCommands));
}

// The page's command map (its one list of names, which types the bridge, the preview
// backend and the end-to-end fake) names exactly the commands of the table.
TEST(CommandTable, NamesTheCommandsOfThePagesMap) {
  // The command map is read from the page's TypeScript source, located through source_path.
  const std::string source = read_file(source_path("apps/desktop/web/src/lib/commands.ts"));
  const auto begin = source.find("export interface Commands {");
  ASSERT_NE(begin, std::string::npos) << "apps/desktop/web/src/lib/commands.ts has no command map";
  // The map ends at the first newline followed by "}", so only the map's closing brace may stand
  // at a line's start inside it.
  const auto end = source.find("\n}", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string map = source.substr(begin, end - begin);
  // An entry is an indented name of lower-case letters and underscores followed by ": {", so a
  // name with digits or capitals would not be counted and the two sets would differ.
  const std::regex entry(R"(\n\s+([a-z_]+): \{)");
  std::set<std::string> page;
  for (auto it = std::sregex_iterator(map.begin(), map.end(), entry); it != std::sregex_iterator(); ++it) {
    page.insert((*it)[1].str());
  }
  const auto names = command_names();
  EXPECT_EQ(page, std::set<std::string>(names.begin(), names.end()));
}

TEST_F(Dispatcher, BodyErrorsAndThrowsAreTheAnswer) {
  // fail makes the bodies return that error and throw_text makes them throw; either way the
  // responder gets the bare text, with no invalid-args wrapper, on the at-once and task paths
  // alike.
  bodies.fail = "profile not found";
  for (const char* name :
       {"start_dhcp", "delete_profile", "refresh_scan", "open_web_ui", "open_update_page"}) {
    // Commands with required arguments get readable ones, so the failure comes from the body and
    // not from the argument reader.
    std::string args = std::string(name) == "delete_profile" ? R"({"id":"p"})"
                       : std::string(name) == "refresh_scan"
                           ? R"({"interfaceName":"a","ipv4":"b","netmask":"c"})"
                           : "{}";
    auto got = call(name, args);
    EXPECT_FALSE(got.ok) << name;
    EXPECT_EQ(got.value, "profile not found") << name;
  }
  // Clearing fail before setting throw_text keeps the second loop to thrown errors alone.
  bodies.fail.reset();
  bodies.throw_text = "lease table exploded";
  for (const char* name : {"get_snapshot", "stop_dhcp", "check_for_update"}) {
    auto got = call(name);
    EXPECT_FALSE(got.ok) << name;
    EXPECT_EQ(got.value, "lease table exploded") << name;
  }
  // the dispatcher keeps nothing of a failed call
  bodies.throw_text.reset();
  EXPECT_TRUE(call("get_snapshot").ok);
}

TEST_F(Dispatcher, TasksAnswerFromThePoolWhileAtOnceCommandsAnswerAtOnce) {
  // Two scans post two jobs; the second has no arguments yet is accepted at once, since a task
  // reads them only when it runs.
  std::vector<CommandOutcome> scan_outcomes;
  ASSERT_TRUE(
      invoke_handler(CommandCall{"refresh_scan", R"({"interfaceName":"eth1","ipv4":"x","netmask":"y"})",
                                 false, [&](CommandOutcome o) { scan_outcomes.push_back(o); }},
                     bodies, tasks));
  ASSERT_TRUE(invoke_handler(
      CommandCall{"refresh_scan", "{}", false, [&](CommandOutcome o) { scan_outcomes.push_back(o); }}, bodies,
      tasks));
  EXPECT_EQ(tasks.pending(), 2u);  // a second call is its own task
  EXPECT_TRUE(scan_outcomes.empty());
  EXPECT_TRUE(bodies.calls.empty());

  // get_app_version answers while both jobs wait, so an at-once command does not wait behind a
  // task.
  auto version = call("get_app_version");
  EXPECT_EQ(version.value, R"("0.1.2")");

  tasks.run_all();
  // Outcomes arrive in post order: the first scan succeeds and the second is refused for its first
  // argument, interfaceName.
  ASSERT_EQ(scan_outcomes.size(), 2u);
  EXPECT_TRUE(scan_outcomes[0].ok);
  EXPECT_EQ(scan_outcomes[1].value, invalid("interfaceName", "refresh_scan",
                                            "command refresh_scan missing required key interfaceName"));
}

TEST_F(Dispatcher, TasksThatWaitOnTheNetworkArePostedAsBlocking) {
  struct Case {
    const char* command;
    const char* args;
    bool blocking;
  };
  const Case cases[] = {
      {"refresh_scan", R"({"interfaceName":"eth1","ipv4":"192.168.99.1","netmask":"255.255.255.0"})", true},
      {"check_for_update", "{}", true},
      {"open_web_ui", "{}", false},
  };
  for (const auto& c : cases) {
    // blocking_posted counts posts to the runner's blocking pool, so its difference shows which
    // path each command took.
    const auto before = tasks.blocking_posted;
    EXPECT_TRUE(call(c.command, c.args).ok) << c.command;
    EXPECT_EQ(tasks.blocking_posted - before, c.blocking ? 1u : 0u) << c.command;
  }
}

TEST_F(Dispatcher, APoolThatFailsToPostStillAnswersOnce) {
  struct RefusingRunner final : TaskRunner {
    // This runner throws before running the job, so the dispatcher must produce the answer itself.
    void post(std::function<void()>) override { throw std::runtime_error("task pool is full"); }
  } refusing;
  // Ran the job, then failed anyway: the job's answer stands alone.
  struct RunThenThrowRunner final : TaskRunner {
    void post(std::function<void()> job) override {
      job();
      throw std::runtime_error("task pool is full");
    }
  } run_then_throw;
  struct Case {
    TaskRunner* runner;
    const char* command;
    bool ok;
    std::string answer;
    const char* body;  // the one body that ran
  };
  // A dropped scan answers its own text and a dropped update check never an error; only
  // open_web_ui passes the pool's text on.
  const Case cases[] = {
      {&refusing, "refresh_scan", false, "task 7 was cancelled", "refresh_scan_cancelled"},
      {&refusing, "check_for_update", true, write_json(bodies.update), "check_for_update_cancelled"},
      {&refusing, "open_web_ui", false, "task pool is full", nullptr},
      {&run_then_throw, "check_for_update", true, write_json(bodies.update), "check_for_update"},
      {&run_then_throw, "open_web_ui", true, write_json(bodies.web_ui), "open_web_ui"},
  };
  for (const auto& c : cases) {
    bodies.calls.clear();
    int count = 0;
    CommandOutcome got;
    // invoke_handler still returns true after post throws, since the name was a command and the
    // responder has its answer.
    EXPECT_TRUE(invoke_handler(CommandCall{c.command, "{}", false,
                                           [&](CommandOutcome o) {
                                             ++count;
                                             got = o;
                                           }},
                               bodies, *c.runner));
    // Exactly one answer even with run_then_throw: the job already answered, so the later throw
    // must not add a second.
    EXPECT_EQ(count, 1) << c.command;
    EXPECT_EQ(got.ok, c.ok) << c.command;
    EXPECT_EQ(got.value, c.answer) << c.command;
    // With the refusing runner the bodies' cancelled paths ran instead of the jobs, except for
    // open_web_ui, which runs no body.
    EXPECT_EQ(bodies.calls, c.body ? std::vector<std::string>{c.body} : std::vector<std::string>{})
        << c.command;
  }
}

// Nesting far past what any record needs is refused like any unreadable payload, on
// every path (the argument of a command run at once, of a task), and the next call is
// answered as usual.
TEST_F(Dispatcher, DeepNestingIsRefusedAndTheNextCallAnswered) {
  // Depth 100,000 of objects or of arrays, far past the 128-level limit checked at the end of this
  // test.
  constexpr int kDepth = 100'000;
  std::string objects;
  for (int i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kDepth, '}');
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  struct DeepCase {
    const char* command;
    // key is the argument that takes the refusal, the first one read, even when the deep value
    // sits under another key such as "x".
    std::string args;
    const char* key;
  };
  // The cases put the deep value before the argument, make the whole payload deep, and make the
  // argument's own value deep, on an at-once command and on a task.
  const DeepCase cases[] = {
      {"delete_profile", R"({"x":)" + objects + R"(,"id":"ok"})", "id"},
      {"delete_profile", R"({"x":)" + arrays + R"(,"id":"ok"})", "id"},
      {"delete_profile", objects, "id"},
      {"delete_profile", arrays, "id"},
      {"set_pool_config", R"({"pool":)" + arrays + "}", "pool"},
      {"refresh_scan", R"({"interfaceName":)" + objects + "}", "interfaceName"},
  };
  for (const auto& c : cases) {
    bodies.calls.clear();
    auto got = call(c.command, c.args);
    EXPECT_FALSE(got.ok) << c.command;
    EXPECT_EQ(got.value, invalid(c.key, c.command, "recursion limit exceeded")) << c.command;
    EXPECT_TRUE(bodies.calls.empty()) << c.command;
    // A normal call succeeds after each refusal, so the refusal leaves nothing behind.
    EXPECT_TRUE(call("delete_profile", R"({"id":"p1"})").ok);
  }
  // 128 levels are read; the 129th is refused
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The payload object is one level and 127 brackets add 127 more, 128 in all, which is read;
  // nested(128) makes 129 and is refused.
  EXPECT_TRUE(call("delete_profile", R"({"x":)" + nested(127) + R"(,"id":"ok"})").ok);
  EXPECT_EQ(call("delete_profile", R"({"x":)" + nested(128) + R"(,"id":"ok"})").value,
            invalid("id", "delete_profile", "recursion limit exceeded"));
}

TEST_F(Dispatcher, RepeatedKeysInThePayloadKeepTheLastValue) {
  // The first id, 5, would be refused as a type error, so the accepted p2 shows the last value
  // replaced it before the argument was read.
  call("delete_profile", R"({"id":5,"id":"p2"})");
  EXPECT_EQ(bodies.calls, std::vector<std::string>{"delete_profile(p2)"});
}

// A command the fuzzer's pick never reaches by name is fuzzed only by luck.
TEST(DispatchFuzzerPick, EveryCommandOfATableIsPickedBySomeByte) {
  // 255 names plus the one written-name outcome fill all 256 byte values, the tightest table for
  // which every name can still be picked.
  std::vector<std::string> grown;
  for (int i = 0; i < 255; ++i) grown.push_back(fmt::format("command_{}", i));
  const std::vector<std::string_view> largest(grown.begin(), grown.end());
  const std::vector<std::string_view> one{"only"};
  // Checked on the real table, a one-name table and the 255-name table.
  for (std::span<const std::string_view> names : {command_names(), std::span(one), std::span(largest)}) {
    SCOPED_TRACE(fmt::format("{} names", names.size()));
    std::set<std::string_view> picked;
    bool written = false;
    for (int byte = 0; byte <= 255; ++byte) {
      const auto name = picked_command(static_cast<std::uint8_t>(byte), names);
      if (name) {
        picked.insert(*name);
      } else {
        written = true;
      }
    }
    EXPECT_TRUE(written) << "no byte takes the name written in the input";
    EXPECT_EQ(picked, std::set<std::string_view>(names.begin(), names.end()));
  }
}

// The seeds write their command's name, so a row added to the table moves none of them.
TEST(DispatchFuzzerPick, EverySeedNamesACommandOfTheTable) {
  const auto names = command_names();
  const std::set<std::string_view> table(names.begin(), names.end());
  int seeds = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(source_path("apps/desktop/native/commands/tests/fuzz/corpus"))) {
    const std::string file = entry.path().filename();
    SCOPED_TRACE(file);
    const std::string input = read_file(entry.path());
    // read_fuzz_call reads each seed's name against the real table.
    const auto call = read_fuzz_call(input, names);
    ASSERT_TRUE(call);
    // A seed must write its name rather than pick it by table position, so reordering or growing
    // the table leaves it meaning the same command.
    EXPECT_FALSE(call->picked) << "picks by the table's order";
    // The one seed of a name the table refuses.
    EXPECT_EQ(table.contains(call->name), file != "raw_name") << call->name;
    ++seeds;
  }
  // More than ten seeds must be present, so an emptied corpus directory fails instead of passing
  // with no checks.
  EXPECT_GT(seeds, 10);
}

}  // namespace
}  // namespace zantry
