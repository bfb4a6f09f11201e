#pragma once
// Child processes: tools started detached (the launcher) and the scene tool run to completion
// (showcase derivation). Each argument is one argv element; nothing goes through a shell.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/result.hpp"

namespace brassmoor {

// How a process run to completion ended. Exactly one of exit_code and term_signal is set.
struct ProcessOutcome {
  std::optional<int> exit_code;    // the process exited with this status
  std::optional<int> term_signal;  // a signal ended it
  std::string standard_error;      // the last bytes it wrote to its standard error (RunLimits)
  bool timed_out = false;          // it ran past the time limit and was killed (SIGKILL)
};

// What a run to completion may cost at most; no bounds unless the caller sets them.
struct RunLimits {
  std::size_t kept_stderr_bytes = SIZE_MAX;  // only this tail of standard error is kept
  std::optional<std::chrono::milliseconds> time_limit;
};

// Runs `exe` with `args` in `cwd`, stdin from /dev/null, and waits for it to end. Its standard
// output and standard error are drained together (poll) so a chatty child cannot stall on a
// full pipe; standard output is discarded. The environment is the caller's own.
// The child runs in a process group of its own, under a small reaper process that is the
// subreaper of everything the child starts. Past the time limit the reaper kills the child
// and every descendant, also those that left its group or session, and the outcome says
// timed_out. The run ends when the child has ended, also while something it started still
// holds its streams; what it left running after a normal end is not waited for.
// The error is the operating system's text (io_error_text) when the process cannot be started
// or waited for.
Result<ProcessOutcome> run_to_completion(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::filesystem::path& cwd, const RunLimits& limits = {});

struct DetachedSpawn {
  std::filesystem::path program;  // absolute path of the executable
  std::vector<std::string> args;  // argv[1..]
  std::filesystem::path cwd;      // working directory of the child
  int stderr_fd = -1;             // becomes the child's standard error
};

// Starts a process in its own session (no controlling terminal), stdin inherited, stdout to
// /dev/null, stderr to `stderr_fd`, no other descriptor of ours passed on. It is not waited
// for by the caller: a detached thread reaps it when it ends, so it never stays a zombie.
// The error is the operating system's text (io_error_text).
Result<pid_t> spawn_detached(const DetachedSpawn& spawn);

}  // namespace brassmoor
