/*
 * Tests WindowsIcsBackend against a shell script named powershell.exe, run through the real
 * SystemProcessRunner, and against FakeRunner for exit codes a Linux child cannot produce.
 * FakePowerShell numbers each run through a count file, records its arguments separated by NUL
 * bytes, and replays the stdout, stderr and exit code written for that run number. The tests cover
 * enable followed by restore, the emergency disable after an unusable record, how errors get their
 * kind and message, a program that cannot start, and refusals made before any run. They also
 * table-test derive_ics_scope_gateway, validate_ics_restore and ics_stdout_excerpt.
 */
#include "components/sharing/windows_ics_backend_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/sharing/ics_scripts.h"
#include "tests/support/fake_runner.h"
#include "tests/support/scratch_dir.h"

namespace zantry {
namespace {

namespace fs = std::filesystem;
using Kind = SharingError::Kind;

// A powershell.exe stand-in: run n records its arguments in args-n and answers with
// stdout-n, stderr-n and exit-n from its folder (empty output and 0 when absent).
class FakePowerShell {
 public:
  FakePowerShell() {
    // The script increments the count, starting from 0 when the file is missing, so run n reads
    // the files suffixed n. printf '%s\0' ends each argument with a NUL, so scripts containing
    // newlines survive intact.
    write("powershell.exe",
          "#!/bin/sh\n"
          "d=$(dirname \"$0\")\n"
          "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1))\n"
          "echo $n > \"$d/count\"\n"
          "printf '%s\\0' \"$@\" > \"$d/args-$n\"\n"
          "[ -f \"$d/stdout-$n\" ] && cat \"$d/stdout-$n\"\n"
          "[ -f \"$d/stderr-$n\" ] && cat \"$d/stderr-$n\" >&2\n"
          "exit $(cat \"$d/exit-$n\" 2>/dev/null || echo 0)\n");
    ::chmod(program().c_str(), 0755);
  }
  std::string program() const { return (dir_ / "powershell.exe").string(); }
  // Answers must be written before the run they serve, using its 1-based number.
  void answer(int run, const std::string& out, const std::string& err = "", int exit_code = 0) {
    write("stdout-" + std::to_string(run), out);
    write("stderr-" + std::to_string(run), err);
    write("exit-" + std::to_string(run), std::to_string(exit_code));
  }
  // Returns 0 when nothing has run yet, since the missing file leaves n at 0.
  int runs() const {
    std::ifstream in(dir_ / "count");
    int n = 0;
    in >> n;
    return n;
  }
  // Every argument is followed by a NUL, so splitting on NUL recovers each one, including the
  // last.
  std::vector<std::string> args(int run) const {
    std::ifstream in(dir_ / ("args-" + std::to_string(run)), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> out;
    std::string item;
    for (char c : all.str()) {
      if (c == '\0') {
        out.push_back(item);
        item.clear();
      } else {
        item.push_back(c);
      }
    }
    return out;
  }
  // The script text a run was given (the argument after -Command).
  std::string script(int run) const {
    auto a = args(run);
    return a.empty() ? std::string() : a.back();
  }

 private:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // dir_ is declared after scratch_, so the reference binds to a directory that already exists.
  testing::ScratchDir scratch_{"zantry-sharing", "/tmp"};
  const fs::path& dir_ = scratch_.path();
};

const std::string kRecord =
    R"({"uplink":"Wi-Fi","downlink":"Ethernet","connections":[{"name":"Wi-Fi","sharingEnabled":false,"sharingType":0},)"
    R"({"name":"Ethernet","sharingEnabled":false,"sharingType":0}],"previousScopeAddress":null,)"
    R"("previousScopeAddressBackup":null,"scopeAddressChanged":true,"appliedScopeGateway":"192.168.99.1"})";

ShareConfig config() {
  // The names and CIDR are padded with blanks; EnableThenRestore shows the backend trims them
  // before building the script and the snapshot.
  return ShareConfig{" Wi-Fi ", "Ethernet\t", " 192.168.99.0/24 ", Ipv4Addr(192, 168, 99, 1), true};
}

class WindowsIcsBackendTest : public ::testing::Test {
 protected:
  FakePowerShell fake_;
  platform::SystemProcessRunner runner_;
  // Declared after fake_ and runner_ because it is built from both.
  WindowsIcsBackend backend_{runner_, fake_.program()};
};

TEST_F(WindowsIcsBackendTest, EnableThenRestore) {
  // The record surrounded by CRLF line ends, plus a stderr warning with exit code 0, still parses
  // and succeeds.
  fake_.answer(1, "\r\n" + kRecord + "\r\n", "a warning on stderr", 0);
  auto snapshot = backend_.enable_ics(config());
  ASSERT_TRUE(snapshot) << message(snapshot.error());
  EXPECT_EQ(snapshot->uplink, "Wi-Fi");
  EXPECT_EQ(snapshot->downlink, "Ethernet");
  EXPECT_EQ(snapshot->lan_cidr, "192.168.99.0/24");
  ASSERT_TRUE(snapshot->windows_ics);
  EXPECT_EQ(snapshot->windows_ics->connections.size(), 2u);

  const std::vector<std::string> fixed = {"-NoLogo",          "-NoProfile", "-NonInteractive",
                                          "-ExecutionPolicy", "Bypass",     "-Command"};
  auto args = fake_.args(1);
  // Six fixed flags, then the script as the seventh argument.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), fixed);
  EXPECT_EQ(args.back(), build_ics_enable_script("Wi-Fi", "Ethernet", "192.168.99.1"));

  fake_.answer(2, "whatever the restore prints");
  auto restored = backend_.restore_ics(*snapshot);
  ASSERT_TRUE(restored) << message(restored.error());
  // The restore script embeds exactly the record that enable printed; the restore's own stdout is
  // ignored.
  EXPECT_EQ(fake_.script(2), build_ics_restore_script(kRecord));
  EXPECT_EQ(fake_.runs(), 2);
}

TEST_F(WindowsIcsBackendTest, UnusableRecordRunsTheEmergencyDisable) {
  // The only connection is "WI-FI", which matches the uplink ignoring case, so the downlink is the
  // one reported missing.
  const std::string missing_downlink =
      R"({"uplink":"Wi-Fi","downlink":"Ethernet","connections":[{"name":"WI-FI","sharingEnabled":false,"sharingType":0}],)"
      R"("scopeAddressChanged":false})";
  struct Case {
    std::string out;
    int emergency_exit;
    std::string error;
  };
  // Three unusable outputs: text after the record, text before it, and a record without the
  // downlink. Each triggers a second run with the emergency disable, whose exit code and stderr do
  // not change the reported error. Only the parse failures quote stdout.
  const Case cases[] = {
      {kRecord + "\nOK", 0,
       "NAT apply failed: ICS enable returned unparseable restore JSON (trailing characters at line 2 column 1); attempted emergency disable. stdout=" +
           kRecord + "\nOK"},
      {"OK\n" + kRecord, 1, ""},  // text checked by prefix below
      {missing_downlink, 1,
       "NAT apply failed: ICS restore blob invalid (restore blob missing downlink connection 'Ethernet'); attempted emergency disable"},
  };
  for (const auto& c : cases) {
    FakePowerShell fake;
    WindowsIcsBackend backend(runner_, fake.program());
    fake.answer(1, c.out);
    fake.answer(2, "", "emergency trouble", c.emergency_exit);
    auto r = backend.enable_ics(config());
    ASSERT_FALSE(r) << c.out;
    EXPECT_EQ(r.error().kind, Kind::ApplyFailed);
    if (c.error.empty()) {
      EXPECT_TRUE(
          message(r.error()).starts_with("NAT apply failed: ICS enable returned unparseable restore JSON ("));
      EXPECT_NE(message(r.error()).find(" at line 1 column 1); attempted emergency disable. stdout=OK\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(message(r.error()), c.error);
    }
    ASSERT_EQ(fake.runs(), 2);
    // The emergency script is built from the trimmed names.
    EXPECT_EQ(fake.script(2), build_ics_emergency_disable_script("Wi-Fi", "Ethernet"));
  }
}

TEST_F(WindowsIcsBackendTest, FailedRunsChooseKindAndMessage) {
  struct Case {
    std::string out, err;
    int exit_code;
    IcsRunMode mode;
    Kind kind;
    std::string text;
  };
  // Apply mode gives ApplyFailed and "Windows ICS PowerShell failed", Restore mode gives
  // TeardownFailed and "Windows ICS restore failed". The detail is the trimmed stderr if it is not
  // blank, else the trimmed stdout, else the exit status. "Access is denied.", 0x80070005 or
  // "administrator" in any case switches to InsufficientPrivileges, and an invalid byte becomes
  // U+FFFD.
  const Case cases[] = {
      {"", "", 1, IcsRunMode::Apply, Kind::ApplyFailed,
       "Windows ICS PowerShell failed: exit status exit code: 1"},
      {"", " \n", 3, IcsRunMode::Restore, Kind::TeardownFailed,
       "Windows ICS restore failed: exit status exit code: 3"},
      {" out text \n", "", 1, IcsRunMode::Apply, Kind::ApplyFailed,
       "Windows ICS PowerShell failed: out text"},
      {"out text", "\n err text \n", 1, IcsRunMode::Restore, Kind::TeardownFailed,
       "Windows ICS restore failed: err text"},
      {"", "Access is denied.", 1, IcsRunMode::Apply, Kind::InsufficientPrivileges,
       "Windows ICS requires an elevated Administrator process: Access is denied."},
      {"HRESULT 0x80070005", "", 1, IcsRunMode::Restore, Kind::InsufficientPrivileges,
       "Windows ICS requires an elevated Administrator process: HRESULT 0x80070005"},
      {"", "Run as ADMINISTRATOR", 1, IcsRunMode::Restore, Kind::InsufficientPrivileges,
       "Windows ICS requires an elevated Administrator process: Run as ADMINISTRATOR"},
      {"", "bad \xFF byte", 2, IcsRunMode::Apply, Kind::ApplyFailed,
       "Windows ICS PowerShell failed: bad \uFFFD byte"},
  };
  for (const auto& c : cases) {
    FakePowerShell fake;
    WindowsIcsBackend backend(runner_, fake.program());
    fake.answer(1, c.out, c.err, c.exit_code);
    auto r = backend.run_ics_powershell("script", c.mode);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), SharingError::of(c.kind, c.text));
  }
  // On exit code 0, stdout is returned untrimmed and stderr is ignored.
  fake_.answer(1, " kept \n", "noise", 0);
  EXPECT_EQ(backend_.run_ics_powershell("script", IcsRunMode::Apply), " kept \n");
}

TEST_F(WindowsIcsBackendTest, ProgramThatCannotStart) {
  // A failure to spawn is reported as insufficient privileges, with the OS error attached.
  WindowsIcsBackend backend(runner_, "/nonexistent/powershell.exe");
  auto r = backend.enable_ics(config());
  ASSERT_FALSE(r);
  EXPECT_EQ(
      message(r.error()),
      "insufficient privileges for internet sharing (need root/Administrator): failed to spawn powershell.exe for ICS (need Administrator?): No such file or directory (os error 2)");
}

// Windows exit codes are 32-bit; Linux children cannot produce these.
testing::FakeRunner exits_with(int code) {
  // FakeRunner answers from its queue without starting any process.
  platform::ProcessResult result;
  result.exit_code = code;
  testing::FakeRunner runner;
  runner.queue.push_back(result);
  return runner;
}

TEST(WindowsIcsExitStatus, HighBitCodesInHex) {
  // Codes with the high bit set are shown in lowercase hex, while 0x7FFFFFFF is shown in decimal.
  auto crash = exits_with(static_cast<int>(0xC0000005u));
  EXPECT_EQ(WindowsIcsBackend(crash).run_ics_powershell("s", IcsRunMode::Apply).error().text,
            "Windows ICS PowerShell failed: exit status exit code: 0xc0000005");
  auto large = exits_with(0x7FFFFFFF);
  EXPECT_EQ(WindowsIcsBackend(large).run_ics_powershell("s", IcsRunMode::Apply).error().text,
            "Windows ICS PowerShell failed: exit status exit code: 2147483647");
}

TEST_F(WindowsIcsBackendTest, RefusalsBeforePowerShellRuns) {
  struct Case {
    ShareConfig config;
    std::string text;
  };
  // Covers names that are the same ignoring case, blank names, and a /31 block that is too small
  // for a .1 gateway. The restore case has no Windows record; no case runs PowerShell.
  const Case cases[] = {
      {{"Ethernet", "ETHERNET", "192.168.99.0/24", {}, true},
       "uplink and downlink must be different interfaces"},
      {{" ", "Ethernet", "192.168.99.0/24", {}, true}, "uplink and downlink are required for Windows ICS"},
      {{"Wi-Fi", "", "192.168.99.0/24", {}, true}, "uplink and downlink are required for Windows ICS"},
      {{"Wi-Fi", "Ethernet", "192.168.99.0/31", {}, true},
       "cannot derive ICS ScopeAddress from LAN CIDR: LAN CIDR /31 is too small for a host gateway (.1)"},
  };
  for (const auto& c : cases) {
    auto r = backend_.enable_ics(c.config);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), SharingError::of(Kind::ApplyFailed, c.text));
  }
  EXPECT_EQ(backend_.restore_ics(ShareSnapshot{"a", "b", "c", std::nullopt}).error(),
            SharingError::of(Kind::TeardownFailed, "missing Windows ICS restore snapshot"));
  EXPECT_EQ(fake_.runs(), 0);
}

TEST(DeriveIcsScopeGateway, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.99.0/24", "192.168.99.1"},
      {"192.168.99.0/30", "192.168.99.1"},
      {"0.0.0.0/0", "0.0.0.1"},
      {"192.168.99.0/31", "LAN CIDR /31 is too small for a host gateway (.1)"},
      {"192.168.99.5/24", "gateway 192.168.99.6 escaped network 192.168.99.5/24"},
      {"255.255.255.255/30", "gateway 255.255.255.255 escaped network 255.255.255.255/30"},
      {"10.0.0.0/33", "prefix length out of range: 33"},
      {"10.0.0.0", "expected network/prefix"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = derive_ics_scope_gateway(text);
    EXPECT_EQ(r ? r->to_string() : r.error(), expected) << text;
  }
}

TEST(ValidateIcsRestore, Table) {
  // Builds a record in which every named connection is unshared, with sharing type 0.
  auto record = [](std::string up, std::string down, std::vector<std::string> names) {
    WindowsIcsRestore r;
    r.uplink = std::move(up);
    r.downlink = std::move(down);
    for (auto& n : names) r.connections.push_back({std::move(n), false, 0});
    return r;
  };
  struct Case {
    WindowsIcsRestore restore;
    const char* expected;
  };
  // Names are compared ignoring blanks and ASCII case, and both the uplink and the downlink must
  // appear among the connections. Error messages quote the raw name, e.g. ' Wi-Fi'.
  const Case cases[] = {
      {record("Wi-Fi", "Ethernet", {"ethernet ", "WI-FI"}), "ok"},
      {record(" ", "Ethernet", {"Ethernet"}), "restore blob missing uplink/downlink names"},
      {record("Wi-Fi", "wi-fi ", {"Wi-Fi"}), "restore blob uplink and downlink are the same"},
      {record(" Wi-Fi", "Ethernet", {}), "restore blob missing uplink connection ' Wi-Fi'"},
      {record("Wi-Fi", "Ethernet", {"Wi-Fi"}), "restore blob missing downlink connection 'Ethernet'"},
  };
  for (const auto& c : cases) {
    auto r = validate_ics_restore(c.restore);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected);
  }
}

TEST(IcsStdoutExcerpt, CutsAtFourHundredBytesOnACharacterBoundary) {
  // The output is trimmed, then cut to 400 bytes with an ellipsis added. Exactly 400 bytes are
  // kept whole.
  EXPECT_EQ(ics_stdout_excerpt(std::string(1000, 'x')), std::string(400, 'x') + "\u2026");
  EXPECT_EQ(ics_stdout_excerpt(std::string(400, 'x')), std::string(400, 'x'));
  EXPECT_EQ(ics_stdout_excerpt(std::string(399, 'x') + "\u00E9" + std::string(600, 'y')),
            std::string(399, 'x') + "\u2026");
  EXPECT_EQ(ics_stdout_excerpt("  \n" + std::string(400, 'x') + "\n"), std::string(400, 'x'));
}

}  // namespace
}  // namespace zantry
