/*
 * Tests run_process, which starts a program named by an absolute path with its arguments passed as
 * they are and returns its exit code or signal with stdout and stderr captured apart. It also
 * tests find_system_program, which resolves a bare program name only in fixed system folders, and
 * SystemProcessRunner, which accepts such bare names.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantry::platform {
namespace {

TEST(RunProcess, CapturesOutputAndExitCode) {
  // "$(not expanded)" comes back literally, so the arguments never pass through a shell.
  std::vector<std::string> args{"hello", "$(not expanded)", "a b"};
  auto r = run_process("/bin/echo", args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_bytes, "hello $(not expanded) a b\n");
  EXPECT_EQ(r->stderr_bytes, "");
}

TEST(RunProcess, SeparatesStreamsAndReportsStatus) {
  std::vector<std::string> args{"-c", "echo out; echo err >&2; exit 3"};
  auto r = run_process("/bin/sh", args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_bytes, "out\n");
  EXPECT_EQ(r->stderr_bytes, "err\n");
}

TEST(RunProcess, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
  // Far more than a pipe buffer on each stream, interleaved.
  std::vector<std::string> args{
      "-c",
      "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789012345678901234567890123456789; "
      "echo abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz >&2; i=$((i+1)); done"};
  auto r = run_process("/bin/sh", args);
  ASSERT_TRUE(r) << r.error();
  // Each stdout line is 70 digits and a newline, 71 bytes, and each stderr line is 78 letters and
  // a newline, 79 bytes; 2000 of each must all arrive.
  EXPECT_EQ(r->stdout_bytes.size(), 2000u * 71);
  EXPECT_EQ(r->stderr_bytes.size(), 2000u * 79);
}

TEST(RunProcess, StdinIsEmpty) {
  // cat finishes at once only because stdin is empty; a stdin left open would keep it waiting.
  std::vector<std::string> args{"-c", "cat; echo done"};
  auto r = run_process("/bin/sh", args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_bytes, "done\n");
}

TEST(RunProcess, SignalIsNotAnExitCode) {
  std::vector<std::string> args{"-c", "kill -TERM $$"};
  auto r = run_process("/bin/sh", args);
  ASSERT_TRUE(r) << r.error();
  // A process killed by a signal has no exit code; 15 is SIGTERM.
  EXPECT_FALSE(r->exit_code);
  EXPECT_EQ(r->signal, 15);
}

TEST(RunProcess, MissingOrRelativeProgramIsAnError) {
  std::vector<std::string> none;
  auto missing = run_process("/nonexistent/zantry-no-such-program", none);
  ASSERT_FALSE(missing);
  // Errors from the system carry its message followed by "(os error N)".
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(run_process("echo", none));  // never searched
}

TEST(FindSystemProgram, OnlyFixedSystemFolders) {
  auto sh = find_system_program("sh");
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->front(), '/');
  EXPECT_FALSE(find_system_program("zantry-no-such-program"));
  // A name that contains a path is refused rather than looked up.
  EXPECT_FALSE(find_system_program("../bin/sh"));
  EXPECT_FALSE(find_system_program(""));
}

TEST(SystemProcessRunner, ResolvesBareNames) {
  SystemProcessRunner runner;
  std::vector<std::string> args{"x"};
  auto r = runner.run("echo", args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_bytes, "x\n");
  EXPECT_FALSE(runner.run("zantry-no-such-program", args));
}

}  // namespace
}  // namespace zantry::platform
