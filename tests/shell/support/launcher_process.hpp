#pragma once
// Starts the built program as a child with exactly the environment a test gives it.
#include <sys/types.h>

#include <map>
#include <string>

namespace brassmoor::testing {

// What the child's descriptors 0-2 are: /dev/null in and out with standard error captured, or
// all three closed, as some session starters and scripts leave them (nothing is captured then).
enum class StandardStreams { captured, closed };

class LauncherProcess {
 public:
  // Runs `program` with no arguments and `env` as its whole environment.
  LauncherProcess(const std::string& program, const std::map<std::string, std::string>& env,
                  StandardStreams streams = StandardStreams::captured);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  // Waits up to `timeout_ms` for the exit; the exit code, or -1 on a timeout or a signal.
  int wait_exit(int timeout_ms);

  // Everything written to stderr so far (after wait_exit: all of it).
  std::string stderr_text();

  void terminate();

 private:
  void drain();

  pid_t m_pid = -1;
  int m_stderr = -1;
  std::string m_captured;
  bool m_reaped = false;
};

// The variables a child needs from this process to reach the test session (display, bus),
// with a private HOME and XDG folders under `home`.
std::map<std::string, std::string> session_env(const std::string& home, bool with_display);

// A temporary folder removed with everything in it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace brassmoor::testing
