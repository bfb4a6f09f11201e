#pragma once
// The reaper of a run to completion: the forked process that starts the tool, watches it and
// ends all it started. Only what the launcher's side needs to start it and read its report.
#include <cstdint>

namespace brassmoor {

// What the reaper tells the launcher on the status pipe, once.
struct ReaperReport {
  std::int32_t kind;   // k_report_start_failed or k_report_ended
  std::int32_t value;  // errno, or the tool's wait status
};
inline constexpr std::int32_t k_report_start_failed = 1;
inline constexpr std::int32_t k_report_ended = 2;

// Everything the reaper needs, made before the fork: after it nothing may be allocated.
struct ReaperPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;
  int out_write;
  int err_write;
  int status_write;
  int control_read;  // readable (a byte, or the end) once the launcher wants everything ended
};

// The reaper's whole life, in the child of the fork: it starts the tool, is the subreaper of
// all it starts (PR_SET_CHILD_SUBREAPER: whatever the tool leaves behind, also in another
// session or process group, becomes the reaper's child when its parent ends), reports how the
// tool ended, and when told to stop (or when the launcher goes) kills every descendant.
//
// Hand-written because nothing of the kind exists as a library, and the launcher ships as one
// program with no helper binary to exec. It runs in a fork of a threaded process, so it calls
// only async-signal-safe functions and allocates nothing: everything it needs is in the plan.
[[noreturn]] void run_reaper(const ReaperPlan& plan);

}  // namespace brassmoor
