// Everything in this file runs after a fork of the threaded launcher (in the reaper, and in
// the tool's side of its vfork): only async-signal-safe calls, no allocation, no locks. What
// runs in the launcher itself lives in process.cpp.
#include "platform/reaper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/unique_fd.hpp"

namespace brassmoor {

namespace {

// Where close_range is missing (an old kernel), the loops that stand in for it go up to here.
constexpr int k_descriptor_scan_end = 65536;

void close_all_but(std::array<int, 4> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    const auto upto = static_cast<unsigned>(fd);
    if (upto > from && ::syscall(SYS_close_range, from, upto - 1, 0) != 0) {
      for (unsigned i = from; i < upto; ++i) ::close(static_cast<int>(i));
    }
    from = std::max(from, upto + 1);
  }
  if (::syscall(SYS_close_range, from, ~0U, 0) != 0) {
    for (unsigned i = from; i < k_descriptor_scan_end; ++i) ::close(static_cast<int>(i));
  }
}

void report(int fd, std::int32_t kind, std::int32_t value) {
  const ReaperReport message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

// Writes "/proc/self/task/<self>/children" with its closing NUL into `path`.
void children_path(pid_t self, char (&path)[64]) {
  const char prefix[] = "/proc/self/task/";
  const char suffix[] = "/children";
  std::size_t length = 0;
  for (std::size_t i = 0; i + 1 < sizeof prefix; ++i) path[length++] = prefix[i];
  char digits[16];
  int count = 0;
  for (auto rest = static_cast<unsigned>(self); rest != 0 || count == 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  while (count > 0) path[length++] = digits[--count];
  for (char c : suffix) path[length++] = c;
}

// The pids in /proc/self/task/<pid>/children of the single-threaded reaper; -1 when the file
// cannot be read (a kernel without it).
int read_children(pid_t self, pid_t* out, int room) {
  char path[64];
  children_path(self, path);
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return -1;
  char text[4096];
  int found = 0;
  long value = -1;  // the number being read, or -1 between numbers
  for (;;) {
    const ssize_t got = ::read(file.get(), text, sizeof text);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
      } else if (value >= 0) {
        if (found < room) out[found++] = static_cast<pid_t>(value);
        value = -1;
      }
    }
  }
  if (value >= 0 && found < room) out[found++] = static_cast<pid_t>(value);
  return found;
}

// Kills the tool and every descendant: what is killed hands its own children to the reaper,
// so rounds go on until the reaper has no child left. Answers the tool's wait status.
int end_everything(pid_t tool) {
  constexpr int k_most_rounds = 20000;
  constexpr int k_children_per_round = 512;
  constexpr timespec k_pause_without_progress{0, 2'000'000};
  ::kill(-tool, SIGKILL);
  ::kill(tool, SIGKILL);
  int tool_status = 0;
  bool tool_reaped = false;
  const pid_t self = ::getpid();
  for (int round = 0; round < k_most_rounds; ++round) {
    pid_t children[k_children_per_round];
    const int count = read_children(self, children, k_children_per_round);
    for (int i = 0; i < count; ++i) ::kill(children[i], SIGKILL);
    bool reaped_any = false;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done == tool && !tool_reaped) {
        tool_status = status;
        tool_reaped = true;
      }
      if (done > 0) {
        reaped_any = true;
        continue;
      }
      if (done < 0 && errno == EINTR) continue;
      if (done < 0 && errno == ECHILD) return tool_status;  // nobody left
      break;
    }
    if (count < 0 && tool_reaped) return tool_status;  // no list to go by: the tool's group was all
    if (!reaped_any) ::nanosleep(&k_pause_without_progress, nullptr);
  }
  return tool_status;
}

// Signals as a fresh process has them, but a launcher that has gone must not kill the reaper
// through a write to the status pipe; its own group, so a terminal's Ctrl+C for the launcher
// does not end it before it has ended the tool; only the plan's pipes kept open.
void settle_reaper(const ReaperPlan& plan) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fresh {};
  fresh.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &fresh, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::setpgid(0, 0);
  close_all_but({plan.out_write, plan.err_write, plan.status_write, plan.control_read});
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

// The tool's side of the vfork: its own process group as before, SIGPIPE as usual, stdin
// empty, stdout and stderr the pipes. When it cannot become the tool, the errno goes to
// `exec_error_write`; an exec that works closes that pipe (close-on-exec) and says nothing.
[[noreturn]] void exec_tool(const ReaperPlan& plan, int exec_error_write) {
  struct sigaction fresh {};
  fresh.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &fresh, nullptr);
  ::setpgid(0, 0);
  int err = 0;
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(plan.out_write, 1) < 0 || ::dup2(plan.err_write, 2) < 0 ||
      ::chdir(plan.cwd) != 0) {
    err = errno;
  }
  if (err == 0) {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < k_descriptor_scan_end; ++fd) {
        if (fd != exec_error_write) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    ::execve(plan.program, plan.argv, plan.envp);
    err = errno;
  }
  while (::write(exec_error_write, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The errno the tool's side sent before it gave up, or none once the exec has closed the pipe.
std::optional<int> exec_failure(int exec_error_read) {
  int start_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_error_read, &start_error, sizeof start_error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof start_error)) return std::nullopt;
  return start_error;
}

struct ToolStart {
  pid_t pid;  // the running tool, or -1
  int error;  // when there is none, the errno of the step that failed
};

ToolStart start_tool(const ReaperPlan& plan) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {-1, errno};
  UniqueFd exec_error_read(ends[0]);
  UniqueFd exec_error_write(ends[1]);
  const pid_t tool = ::vfork();
  if (tool == 0) exec_tool(plan, exec_error_write.get());
  const int vfork_error = errno;
  // The tool has its copies now; ours would keep the reads from ever seeing the end.
  exec_error_write.reset();
  ::close(plan.out_write);
  ::close(plan.err_write);
  if (tool < 0) return {-1, vfork_error};
  if (const auto start_error = exec_failure(exec_error_read.get())) {
    int ignored = 0;
    while (::waitpid(tool, &ignored, 0) < 0 && errno == EINTR) {
    }
    return {-1, *start_error};
  }
  return {tool, 0};
}

// Waits for the tool to end by itself, or for the launcher to want everything ended; answers
// the tool's wait status. A tool that ended by itself: what it left running is out of our
// hands, as before.
int watch_tool(const ReaperPlan& plan, pid_t tool) {
  constexpr std::size_t k_control = 0;
  constexpr std::size_t k_tool_exit = 1;
  // Without a pidfd (an old kernel) only the control pipe is polled, and the tool's end is
  // looked for this often.
  constexpr int k_wait_poll_ms = 50;
  const UniqueFd tool_exit(static_cast<int>(::syscall(SYS_pidfd_open, tool, 0)));
  const nfds_t watched = tool_exit.valid() ? 2 : 1;
  const int timeout_ms = tool_exit.valid() ? -1 : k_wait_poll_ms;
  for (;;) {
    int status = 0;
    if (::waitpid(tool, &status, WNOHANG) == tool) return status;
    pollfd fds[2];
    fds[k_control] = {plan.control_read, POLLIN, 0};
    fds[k_tool_exit] = {tool_exit.get(), POLLIN, 0};
    if (::poll(fds, watched, timeout_ms) > 0 && fds[k_control].revents != 0) return end_everything(tool);
  }
}

}  // namespace

[[noreturn]] void run_reaper(const ReaperPlan& plan) {
  settle_reaper(plan);
  const ToolStart tool = start_tool(plan);
  if (tool.pid < 0) {
    report(plan.status_write, k_report_start_failed, tool.error);
  } else {
    report(plan.status_write, k_report_ended, watch_tool(plan, tool.pid));
  }
  ::_exit(0);
}

}  // namespace brassmoor
