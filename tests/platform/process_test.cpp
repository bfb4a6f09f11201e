/*
 * Exercises run_to_completion, which runs a program with arguments in a working folder and returns
 * its exit code or signal, its standard error and a timed_out flag. It also exercises
 * spawn_detached, which starts a program in a new session and returns its pid. Most tests drive
 * /bin/sh scripts that start a background sleep and write its pid to helper.pid in the working
 * folder. read_pid and process_gone then poll for that file and for the helper's end. Start
 * failures from both entry points come back as the system's errno text.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/file_io.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempHome;

const fs::path k_sh = "/bin/sh";

// A start failure is recorded as a test failure, and an empty ProcessOutcome is returned, so the
// caller's own checks then fail instead of reading an empty result.
ProcessOutcome run_sh(const std::string& script, const fs::path& cwd = fs::temp_directory_path()) {
  auto outcome = run_to_completion(k_sh, {"-c", script}, cwd);
  EXPECT_TRUE(outcome) << outcome.error();
  return outcome ? *outcome : ProcessOutcome{};
}

TEST(RunToCompletion, ExitCodeAndStandardErrorOnly) {
  // Standard output is not captured, so only the two stderr lines may come back.
  auto outcome = run_sh("echo to-stdout; printf 'first\\nlast line\\n' >&2; exit 3");
  ASSERT_EQ(outcome.exit_code, 3);
  EXPECT_FALSE(outcome.term_signal);
  EXPECT_EQ(outcome.standard_error, "first\nlast line\n");
}

TEST(RunToCompletion, SignalEndingIsReported) {
  // The shell signals itself, so exit_code stays empty and term_signal carries the signal number.
  auto outcome = run_sh("kill -TERM $$");
  EXPECT_FALSE(outcome.exit_code);
  EXPECT_EQ(outcome.term_signal, SIGTERM);
}

TEST(RunToCompletion, ChattyChildOnBothStreamsDoesNotStall) {
  // Far more than a pipe buffer on each stream, interleaved: reading one stream only would hang.
  auto outcome = run_sh(
      "i=0; while [ $i -lt 2000 ]; do "
      "echo 'stdout line stdout line stdout line stdout line stdout line stdout line'; "
      "echo 'stderr line stderr line stderr line stderr line stderr line stderr line' >&2; "
      "i=$((i+1)); done");
  ASSERT_EQ(outcome.exit_code, 0);
  // Each echoed stderr line is 71 characters plus a newline, so 2000 lines give 2000 × 72 = 144000
  // bytes.
  EXPECT_EQ(outcome.standard_error.size(), 2000u * 72u);
}

TEST(RunToCompletion, OnlyTheTailOfStandardErrorIsKept) {
  RunLimits limits;
  // With a 64 KiB limit, the 8 MiB of x followed by "the end\n" is cut from the front: exactly
  // 65536 bytes remain, and the last 8 of them are the closing line.
  limits.kept_stderr_bytes = 64 * 1024;
  // 8 MiB of noise, then the line an error text would quote.
  auto outcome = run_to_completion(k_sh, {"-c", "head -c 8388608 /dev/zero | tr '\\0' x >&2; echo 'the end' >&2"},
                                   fs::temp_directory_path(), limits);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit_code, 0);
  EXPECT_EQ(outcome->standard_error.size(), limits.kept_stderr_bytes);
  EXPECT_TRUE(outcome->standard_error.ends_with("xxxthe end\n"));
}

// Polls up to 500 times at 20 ms, about 10 s in all. Signal 0 sends nothing, and kill fails with
// ESRCH only once no process with that pid exists.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits up to about 5 s for the pid file to be written, then parses it. The leading "0" makes an
// empty file parse as 0 instead of throwing, and the caller's ASSERT_GT then rejects that 0.
pid_t read_pid(const fs::path& file) {
  for (int i = 0; i < 500 && slurp(file).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return static_cast<pid_t>(std::stol("0" + slurp(file)));
}

// A tool that never ends is killed, with everything it started, once its time is up: also
// what left its process group or its session, or was handed on when its parent ended.
TEST(RunToCompletion, PastTheTimeLimitEverythingItStartedIsKilled) {
  TempHome home;
  const fs::path pid_file = home.root() / "helper.pid";
  RunLimits limits;
  limits.time_limit = std::chrono::milliseconds(300);
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"a helper in its group", "sleep 1000 & echo $! > helper.pid; echo working >&2; sleep 1000"},
      {"streams closed, then a helper", "exec >/dev/null 2>&1; sleep 1000 & echo $! > helper.pid; wait"},
      {"a helper in a session of its own", "setsid sleep 1000 & echo $! > helper.pid; sleep 1000"},
      {"a daemon: own session, its parent gone", "setsid sh -c 'sleep 1000 & echo $! > helper.pid' & wait; sleep 1000"},
      {"a helper in a group of its own that ignores TERM",
       "perl -e 'setpgrp(0,0); $SIG{TERM}=q(IGNORE); sleep 1000' & echo $! > helper.pid; sleep 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the old file keeps read_pid from picking up the previous case's helper.
    fs::remove(pid_file);
    auto outcome = run_to_completion(k_sh, {"-c", c.script}, home.root(), limits);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->timed_out);
    // With the 300 ms limit, the shell itself must end by SIGKILL even though each script would
    // otherwise sleep 1000 s.
    EXPECT_EQ(outcome->term_signal, SIGKILL);
    const pid_t helper = read_pid(pid_file);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(process_gone(helper));
    // A surviving helper is killed here, so it does not keep running after the test.
    if (!process_gone(helper)) ::kill(helper, SIGKILL);
  }
}

// kill -9 of the launcher while the tool runs: the reaper sees it go and ends everything.
TEST(RunToCompletion, ALauncherKilledMidRunLeavesNothingRunning) {
  TempHome home;
  const fs::path pid_file = home.root() / "helper.pid";
  testing::Child launcher([&] {
    auto outcome = run_to_completion(k_sh, {"-c", "setsid sleep 1000 & echo $! > helper.pid; sleep 1000"}, home.root());
    return outcome ? 0 : 1;
  });
  // Waiting for the pid file also ensures the tool has started inside the launcher before the
  // launcher is killed.
  const pid_t helper = read_pid(pid_file);
  ASSERT_GT(helper, 0);
  launcher.kill_now();
  (void)launcher.wait();
  EXPECT_TRUE(process_gone(helper));
  if (!process_gone(helper)) ::kill(helper, SIGKILL);
}

// The run ends with the child, also while a process it left behind holds its streams open.
TEST(RunToCompletion, EndsWithTheChildWhileItsHelperHoldsTheStreams) {
  TempHome home;
  // The background sleep inherits the stderr stream and keeps it open. The run must still return
  // once sh exits with 4, together with what was written before that.
  auto outcome = run_to_completion(k_sh, {"-c", "sleep 1000 & echo $! > helper.pid; echo bye >&2; exit 4"}, home.root());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit_code, 4);
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_EQ(outcome->standard_error, "bye\n");
  const pid_t helper = read_pid(home.root() / "helper.pid");
  ASSERT_GT(helper, 0);
  ::kill(helper, SIGKILL);
}

TEST(RunToCompletion, WorkingFolderArgumentsAndEmptyStdin) {
  TempHome home;
  const fs::path folder = home.root() / "work dir";
  fs::create_directories(folder);
  // cat ends at once because stdin is /dev/null; an argument with blanks stays one argument.
  auto outcome = run_to_completion(k_sh, {"-c", "cat; pwd >&2; printf '%s|' \"$@\" >&2", "sh", "a b", ""}, folder);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->standard_error, folder.string() + "\na b||");
}

TEST(RunToCompletion, StartFailuresGiveTheSystemText) {
  TempHome home;
  auto missing = run_to_completion(home.root() / "no-such-program", {}, home.root());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A missing working folder gives the same errno text as a missing program.
  auto bad_cwd = run_to_completion(k_sh, {"-c", "true"}, home.root() / "gone");
  ASSERT_FALSE(bad_cwd);
  EXPECT_EQ(bad_cwd.error(), "No such file or directory (os error 2)");

  // std::ofstream creates the file without an execute bit, so starting it fails with EACCES.
  const fs::path not_executable = home.root() / "plain.txt";
  std::ofstream(not_executable) << "echo hi\n";
  auto refused = run_to_completion(not_executable, {}, home.root());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

// True once /proc has no entry for the pid; a zombie keeps its entry (state Z) until reaped.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(SpawnDetached, OwnSessionStreamsAndReaped) {
  TempHome home;
  const fs::path log = home.root() / "child.log";
  // The log is opened close-on-exec, so the child can get it only through the stderr_fd handed to
  // spawn_detached.
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log_fd, 0);
  // A descriptor of ours without close-on-exec must still not reach the child.
  const int stray_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray_fd, 0);
  // The script prints "leaked" only if the stray descriptor's number is open in the child. It also
  // writes "to-stdout" to standard output, which must not reach the log.
  const std::string script = "echo to-stdout; pwd >&2; [ -e /proc/self/fd/" + std::to_string(stray_fd) +
                             " ] && echo leaked >&2; sleep 0.3; echo done >&2";
  auto pid = spawn_detached({.program = k_sh, .args = {"-c", script}, .cwd = home.root(), .stderr_fd = log_fd});
  ::close(log_fd);
  ::close(stray_fd);
  ASSERT_TRUE(pid) << pid.error();

  EXPECT_EQ(::getsid(*pid), *pid);  // session leader of a new session
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  // Within 10 s, the child must have finished its 0.3 s sleep and been reaped, without this test
  // ever calling waitpid.
  EXPECT_TRUE(gone_within(*pid, std::chrono::seconds(10))) << "child left as a zombie or still running";
  // The log holds pwd's line and "done" only: no "to-stdout" and no "leaked".
  EXPECT_EQ(slurp(log), home.root().string() + "\ndone\n");
}

TEST(SpawnDetached, StartFailureGivesTheSystemText) {
  TempHome home;
  // stderr_fd 2 hands the child the test's own standard error.
  auto pid = spawn_detached({.program = home.root() / "missing", .args = {}, .cwd = home.root(), .stderr_fd = 2});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brassmoor
