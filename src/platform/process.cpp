#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "common/io_error.hpp"
#include "common/unique_fd.hpp"

extern char** environ;

namespace brassmoor {

namespace {

class SpawnActions {
 public:
  SpawnActions() { m_rc = ::posix_spawn_file_actions_init(&m_actions); }
  ~SpawnActions() {
    if (m_rc == 0) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  int init_error() const { return m_rc; }
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  int m_rc = 0;
};

class SpawnAttr {
 public:
  SpawnAttr() { m_rc = ::posix_spawnattr_init(&m_attr); }
  ~SpawnAttr() {
    if (m_rc == 0) ::posix_spawnattr_destroy(&m_attr);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  int init_error() const { return m_rc; }
  posix_spawnattr_t* get() { return &m_attr; }

 private:
  posix_spawnattr_t m_attr{};
  int m_rc = 0;
};

enum class Session { inherit, new_session };

// Keeps the last `limit` bytes of what a stream wrote; the text around is dropped in big
// steps so a long stream costs a copy now and then, not one per chunk.
void keep_tail(std::string& tail, const char* data, std::size_t size, std::size_t limit) {
  if (size >= limit) {
    tail.assign(data + size - limit, limit);
    return;
  }
  tail.append(data, size);
  if (tail.size() > limit && tail.size() - limit > limit) tail.erase(0, tail.size() - limit);
}

// A child starts with no blocked signals and default dispositions: what the launcher ignores or
// blocks for its own threads (SIGPIPE, say) is no business of a tool's.
int prepare_attr(SpawnAttr& attr, Session session) {
  if (attr.init_error() != 0) return attr.init_error();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::new_session) flags |= POSIX_SPAWN_SETSID;
  if (int rc = ::posix_spawnattr_setflags(attr.get(), flags); rc != 0) return rc;
  if (int rc = ::posix_spawnattr_setsigmask(attr.get(), &none); rc != 0) return rc;
  return ::posix_spawnattr_setsigdefault(attr.get(), &all);
}

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// glibc reports a failed chdir or exec in the child as posix_spawn's own result.
Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args, SpawnActions& actions,
                    SpawnAttr& attr) {
  const std::string program_text = program.string();
  auto argv = make_argv(program_text, args);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attr.get(), argv.data(), environ); rc != 0) {
    return fail(io_error_text(rc));
  }
  return pid;
}

// Waits for one child, retrying when a signal interrupts the wait.
Result<int> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return fail(io_error_text(errno));
  }
}

}  // namespace

namespace {

// The reaper: a forked copy of the launcher that starts the tool, is the subreaper of all it
// starts (PR_SET_CHILD_SUBREAPER: whatever the tool leaves behind, also in another session or
// process group, becomes the reaper's child when its parent ends), reports how the tool ended,
// and when told to stop (or when the launcher goes) kills every descendant.
//
// Hand-written because nothing of the kind exists as a library, and the launcher ships as one
// program with no helper binary to exec. It runs in a fork of a threaded process, so it calls
// only async-signal-safe functions and allocates nothing: everything it needs is made before
// the fork.

// What the reaper tells the launcher on the status pipe, once.
struct ReaperReport {
  std::int32_t kind;   // k_report_start_failed or k_report_ended
  std::int32_t value;  // errno, or the tool's wait status
};
constexpr std::int32_t k_report_start_failed = 1;
constexpr std::int32_t k_report_ended = 2;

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
    for (unsigned i = from; i < 65536; ++i) ::close(static_cast<int>(i));
  }
}

void report(int fd, std::int32_t kind, std::int32_t value) {
  const ReaperReport message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

// The pids in /proc/self/task/<pid>/children of the single-threaded reaper; -1 when the file
// cannot be read (a kernel without it).
int read_children(pid_t self, pid_t* out, int room) {
  char path[64] = "/proc/self/task/";
  std::size_t length = 16;
  char digits[16];
  int count = 0;
  for (auto rest = static_cast<unsigned>(self); rest != 0 || count == 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  while (count > 0) path[length++] = digits[--count];
  const char suffix[] = "/children";
  for (char c : suffix) path[length++] = c;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[4096];
  int found = 0;
  long value = -1;
  for (;;) {
    const ssize_t got = ::read(fd, text, sizeof text);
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
  ::close(fd);
  return found;
}

// Kills the tool and every descendant: what is killed hands its own children to the reaper,
// so rounds go on until the reaper has no child left. Answers the tool's wait status.
int end_everything(pid_t tool, int tool_status, bool tool_reaped) {
  ::kill(-tool, SIGKILL);
  ::kill(tool, SIGKILL);
  const pid_t self = ::getpid();
  for (int round = 0; round < 20000; ++round) {
    pid_t children[512];
    const int count = read_children(self, children, 512);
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
    if (!reaped_any) {
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  return tool_status;
}

[[noreturn]] void run_reaper(const ReaperPlan& plan) {
  // Signals as a fresh process has them, but a launcher that has gone must not kill the reaper
  // through a write to the status pipe; its own group, so a terminal's Ctrl+C for the launcher
  // does not end it before it has ended the tool.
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

  int exec_error[2];
  if (::pipe2(exec_error, O_CLOEXEC) != 0) {
    report(plan.status_write, k_report_start_failed, errno);
    ::_exit(0);
  }
  const pid_t tool = ::vfork();
  if (tool == 0) {
    // The tool: its own process group as before, stdin empty, stdout and stderr the pipes.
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
        for (int fd = 3; fd < 65536; ++fd) {
          if (fd != exec_error[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
      }
      ::execve(plan.program, plan.argv, plan.envp);
      err = errno;
    }
    while (::write(exec_error[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int vfork_error = errno;
  ::close(exec_error[1]);
  ::close(plan.out_write);
  ::close(plan.err_write);
  if (tool < 0) {
    report(plan.status_write, k_report_start_failed, vfork_error);
    ::_exit(0);
  }
  int start_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_error[0], &start_error, sizeof start_error);
  } while (got < 0 && errno == EINTR);
  ::close(exec_error[0]);
  if (got == static_cast<ssize_t>(sizeof start_error)) {
    int ignored = 0;
    while (::waitpid(tool, &ignored, 0) < 0 && errno == EINTR) {
    }
    report(plan.status_write, k_report_start_failed, start_error);
    ::_exit(0);
  }

  const int tool_exit = static_cast<int>(::syscall(SYS_pidfd_open, tool, 0));
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(tool, &status, WNOHANG);
    if (done == tool) {
      // A tool that ended by itself: what it left running is out of our hands, as before.
      report(plan.status_write, k_report_ended, status);
      ::_exit(0);
    }
    pollfd fds[2] = {{plan.control_read, POLLIN, 0}, {tool_exit, POLLIN, 0}};
    const int ready = ::poll(fds, tool_exit >= 0 ? 2 : 1, tool_exit >= 0 ? -1 : 50);
    if (ready > 0 && fds[0].revents != 0) {
      report(plan.status_write, k_report_ended, end_everything(tool, 0, false));
      ::_exit(0);
    }
  }
}

// Our end of the pipe the reaper reports on; the report, or none when the reaper ended
// without one.
std::optional<ReaperReport> read_report(int fd, std::string& partial) {
  char buffer[sizeof(ReaperReport)];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(got));
  }
  if (partial.size() < sizeof(ReaperReport)) return std::nullopt;
  ReaperReport message{};
  std::memcpy(&message, partial.data(), sizeof message);
  return message;
}

}  // namespace

Result<ProcessOutcome> run_to_completion(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::filesystem::path& cwd, const RunLimits& limits) {
  const auto make_pipe = [](UniqueFd& read_end, UniqueFd& write_end) -> Status {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(io_error_text(errno));
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
    return ok();
  };
  UniqueFd out_read, out_write, err_read, err_write, status_read, status_write, control_read, control_write;
  TRY_OK(make_pipe(out_read, out_write));
  TRY_OK(make_pipe(err_read, err_write));
  TRY_OK(make_pipe(status_read, status_write));
  TRY_OK(make_pipe(control_read, control_write));
  // Only our ends: the child's must block as usual.
  for (int fd : {out_read.get(), err_read.get(), status_read.get()}) {
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return fail(io_error_text(errno));
  }

  // Everything the reaper needs is made here: after the fork it may not allocate.
  const std::string program = exe.string();
  const std::string folder = cwd.string();
  auto argv = make_argv(program, args);
  const ReaperPlan plan{program.c_str(), argv.data(),        environ,           folder.c_str(), out_write.get(),
                        err_write.get(), status_write.get(), control_read.get()};

  using Clock = std::chrono::steady_clock;
  constexpr Clock::time_point k_never = Clock::time_point::max();
  const Clock::time_point deadline = limits.time_limit ? Clock::now() + *limits.time_limit : k_never;
  // Once told to stop, the reaper ends everything at once; it gets this long before it is
  // killed itself.
  constexpr auto k_stop_grace = std::chrono::seconds(10);
  Clock::time_point stop_deadline = k_never;

  const pid_t reaper = ::fork();
  if (reaper < 0) return fail(io_error_text(errno));
  if (reaper == 0) run_reaper(plan);
  // Our copies of the other ends must go, or the reads below never see the end.
  out_write.reset();
  err_write.reset();
  status_write.reset();
  control_read.reset();

  ProcessOutcome outcome;
  std::array<pollfd, 3> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0},
                            pollfd{status_read.get(), POLLIN, 0}};
  char chunk[65536];
  std::string read_error;
  std::string report_bytes;
  std::optional<ReaperReport> report;
  bool reaper_gone = false;
  const auto stop = [&] {
    control_write.reset();  // the reaper sees the end and kills every descendant
    if (stop_deadline == k_never) stop_deadline = Clock::now() + k_stop_grace;
  };
  // After the tool has ended only what is already in the pipe is read (a pipe holds at most
  // 1 MiB); something it left running cannot keep the call going by writing on.
  const auto drain = [&](std::size_t i, bool ended) {
    for (int reads = 0; reads < (ended ? 16 : 1); ++reads) {
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        fds[i].fd = -1;  // end of stream (or a broken one): poll ignores negative descriptors
        return;
      }
      // Standard output is drained only so the child never blocks on it.
      if (i == 1) keep_tail(outcome.standard_error, chunk, static_cast<std::size_t>(got), limits.kept_stderr_bytes);
    }
  };
  while (!report && !reaper_gone) {
    const auto now = Clock::now();
    if (now >= deadline && stop_deadline == k_never) {
      outcome.timed_out = true;
      stop();
    }
    if (now >= stop_deadline) {
      ::kill(reaper, SIGKILL);
      break;
    }
    const Clock::time_point next =
        std::min(deadline > now && stop_deadline == k_never ? deadline : stop_deadline, now + std::chrono::minutes(1));
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait_ms, 1)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = io_error_text(errno);
      stop();
      ::kill(reaper, SIGKILL);
      break;
    }
    if (fds[2].revents != 0) {
      report = read_report(fds[2].fd, report_bytes);
      reaper_gone = !report && (fds[2].revents & (POLLHUP | POLLERR)) != 0;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents != 0 || report)) drain(i, report.has_value());
    }
  }
  control_write.reset();

  if (outcome.standard_error.size() > limits.kept_stderr_bytes) {
    outcome.standard_error.erase(0, outcome.standard_error.size() - limits.kept_stderr_bytes);
  }
  // The reaper exits right after its report; always reap it, even when reading broke off.
  TRY(reaper_status, wait_for(reaper));
  if (!read_error.empty()) return fail(read_error);
  if (!report) {
    if (WIFSIGNALED(reaper_status)) {
      outcome.term_signal = WTERMSIG(reaper_status);
      return outcome;
    }
    return fail(io_error_text(ECHILD));
  }
  if (report->kind == k_report_start_failed) return fail(io_error_text(report->value));
  const int status = report->value;
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.term_signal = WTERMSIG(status);
  }
  return outcome;
}

Result<pid_t> spawn_detached(const DetachedSpawn& request) {
  SpawnActions actions;
  if (actions.init_error() != 0) return fail(io_error_text(actions.init_error()));
  SpawnAttr attr;
  if (int rc = prepare_attr(attr, Session::new_session); rc != 0) return fail(io_error_text(rc));
  for (int rc : {::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0),
                 ::posix_spawn_file_actions_adddup2(actions.get(), request.stderr_fd, 2),
                 ::posix_spawn_file_actions_addchdir_np(actions.get(), request.cwd.c_str()),
                 ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)}) {
    if (rc != 0) return fail(io_error_text(rc));
  }

  TRY(pid, spawn(request.program, request.args, actions, attr));

  // The caller answers at once; this thread collects the exit status whenever the tool ends,
  // so the process table keeps no zombie. If no thread can be made, the child still runs and
  // is reaped by init once the launcher exits.
  try {
    std::thread([child = pid] { (void)wait_for(child); }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

}  // namespace brassmoor
