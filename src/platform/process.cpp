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

#include "common/file_io.hpp"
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

// A launched tool starts in a session of its own, with no blocked signals and default
// dispositions: what the launcher ignores or blocks for its own threads (SIGPIPE, say) is no
// business of a tool's.
int prepare_detached_attr(SpawnAttr& attr) {
  if (attr.init_error() != 0) return attr.init_error();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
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
// the fork, and its steps below take and answer plain values.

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

// The launcher's side of a run: start the reaper, pump the pipes while it runs, reap it.

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point k_never = Clock::time_point::max();

// Keeps the last `limit` bytes of what a stream wrote; the text around is dropped in big
// steps so a long stream costs a copy now and then, not one per chunk.
class StreamTail {
 public:
  explicit StreamTail(std::size_t limit) : m_limit(limit) {}

  void add(const char* data, std::size_t size) {
    if (size >= m_limit) {
      m_text.assign(data + size - m_limit, m_limit);
      return;
    }
    m_text.append(data, size);
    if (m_text.size() > m_limit && m_text.size() - m_limit > m_limit) m_text.erase(0, m_text.size() - m_limit);
  }

  std::string take() {
    if (m_text.size() > m_limit) m_text.erase(0, m_text.size() - m_limit);
    return std::move(m_text);
  }

 private:
  std::size_t m_limit;
  std::string m_text;
};

// Our end of the pipe the reaper reports on; the report, or none when it is not all there
// (yet, or because the reaper ended without one).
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

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(io_error_text(errno));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// A started reaper and our ends of its pipes.
struct ReaperLink {
  pid_t pid;
  UniqueFd output;   // the tool's standard output
  UniqueFd error;    // the tool's standard error
  UniqueFd status;   // the reaper's report
  UniqueFd control;  // closing it tells the reaper to end everything
};

// Start: the pipes, the plan and the fork. Everything the reaper needs is made here: after
// the fork it may not allocate.
Result<ReaperLink> start_reaper(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                const std::filesystem::path& cwd) {
  TRY(output, make_pipe());
  TRY(error, make_pipe());
  TRY(status, make_pipe());
  TRY(control, make_pipe());
  // Only our ends: the child's must block as usual.
  for (int fd : {output.read_end.get(), error.read_end.get(), status.read_end.get()}) {
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return fail(io_error_text(errno));
  }
  const std::string program = exe.string();
  const std::string folder = cwd.string();
  auto argv = make_argv(program, args);
  const ReaperPlan plan{.program = program.c_str(),
                        .argv = argv.data(),
                        .envp = environ,
                        .cwd = folder.c_str(),
                        .out_write = output.write_end.get(),
                        .err_write = error.write_end.get(),
                        .status_write = status.write_end.get(),
                        .control_read = control.read_end.get()};

  const pid_t reaper = ::fork();
  if (reaper < 0) return fail(io_error_text(errno));
  if (reaper == 0) run_reaper(plan);
  // Our copies of the other ends close as the pipes go, or the reads never see the end.
  return ReaperLink{reaper, std::move(output.read_end), std::move(error.read_end), std::move(status.read_end),
                    std::move(control.write_end)};
}

// What the pump saw of a run.
struct Pumped {
  std::optional<ReaperReport> report;  // none when the reaper ended, or was killed, without one
  std::string standard_error;          // its tail, at most the limit
  bool timed_out = false;
  std::string wait_error;  // set when waiting on the pipes broke off
};

// Pump: reads the tool's streams and the reaper's report until the report is in or the reaper
// is gone, tells the reaper to end everything once the time is up, and kills the reaper if it
// has not done so within its grace.
class Pump {
 public:
  Pump(ReaperLink& reaper, Clock::time_point deadline, std::size_t kept_stderr_bytes)
      : m_reaper(reaper), m_deadline(deadline), m_tail(kept_stderr_bytes) {
    slot(Slot::output) = {reaper.output.get(), POLLIN, 0};
    slot(Slot::error) = {reaper.error.get(), POLLIN, 0};
    slot(Slot::status) = {reaper.status.get(), POLLIN, 0};
  }

  Pumped run() {
    while (!m_report && !m_reaper_gone) {
      const auto now = Clock::now();
      if (m_phase == Phase::running && now >= m_deadline) {
        m_timed_out = true;
        stop();
      }
      if (m_phase == Phase::stopping && now >= m_stop_deadline) {
        ::kill(m_reaper.pid, SIGKILL);  // past its grace: how it ended is the outcome
        break;
      }
      if (::poll(m_fds.data(), m_fds.size(), poll_timeout_ms(now)) < 0) {
        if (errno == EINTR) continue;
        // Nobody would read the streams any more: end everything, the reaper too.
        m_wait_error = io_error_text(errno);
        stop();
        ::kill(m_reaper.pid, SIGKILL);
        break;
      }
      if (slot(Slot::status).revents != 0) read_status();
      // Once the report is in, the streams are read out even where poll saw nothing yet.
      const Drain drain = m_report ? Drain::what_is_left : Drain::what_is_ready;
      for (Slot stream : {Slot::output, Slot::error}) {
        if (slot(stream).fd >= 0 && (slot(stream).revents != 0 || m_report)) read_stream(stream, drain);
      }
    }
    m_reaper.control.reset();
    return {m_report, m_tail.take(), m_timed_out, std::move(m_wait_error)};
  }

 private:
  enum class Slot : std::size_t { output, error, status };
  static constexpr std::size_t k_slot_count = 3;
  enum class Phase {
    running,   // the tool runs, with the time limit ahead
    stopping,  // the reaper was told to end everything, and has its grace to do it in
  };
  enum class Drain {
    what_is_ready,  // one read
    what_is_left,   // after the tool's end: what the pipe holds, and no more
  };

  // Once told to stop, the reaper ends everything at once; it gets this long before it is
  // killed itself.
  static constexpr auto k_stop_grace = std::chrono::seconds(10);
  // The longest single wait; it keeps the count of milliseconds well inside an int.
  static constexpr auto k_longest_wait = std::chrono::minutes(1);
  static constexpr std::size_t k_chunk_bytes = 65536;
  // After the tool has ended only what is already in the pipe is read (a pipe holds at most
  // 1 MiB); something it left running cannot keep the call going by writing on.
  static constexpr int k_reads_after_end = (1 << 20) / k_chunk_bytes;

  pollfd& slot(Slot which) { return m_fds[static_cast<std::size_t>(which)]; }

  void stop() {
    m_reaper.control.reset();  // the reaper sees the end and kills every descendant
    if (m_phase == Phase::running) {
      m_phase = Phase::stopping;
      m_stop_deadline = Clock::now() + k_stop_grace;
    }
  }

  // Until the next deadline, and a millisecond more so the wake-up is not just before it.
  int poll_timeout_ms(Clock::time_point now) const {
    const Clock::time_point next =
        std::min(m_phase == Phase::running ? m_deadline : m_stop_deadline, now + k_longest_wait);
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return static_cast<int>(std::max<long long>(wait_ms, 1));
  }

  void read_status() {
    const short events = slot(Slot::status).revents;
    m_report = read_report(slot(Slot::status).fd, m_report_bytes);
    m_reaper_gone = !m_report && (events & (POLLHUP | POLLERR)) != 0;
  }

  void read_stream(Slot stream, Drain drain) {
    pollfd& entry = slot(stream);
    for (int reads = 0; reads < (drain == Drain::what_is_left ? k_reads_after_end : 1); ++reads) {
      const ssize_t got = ::read(entry.fd, m_chunk.data(), m_chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        entry.fd = -1;  // end of stream (or a broken one): poll ignores negative descriptors
        return;
      }
      // Standard output is read only so the child never blocks on it.
      if (stream == Slot::error) m_tail.add(m_chunk.data(), static_cast<std::size_t>(got));
    }
  }

  ReaperLink& m_reaper;
  const Clock::time_point m_deadline;
  Phase m_phase = Phase::running;
  Clock::time_point m_stop_deadline = k_never;
  std::array<pollfd, k_slot_count> m_fds{};
  std::array<char, k_chunk_bytes> m_chunk;
  StreamTail m_tail;
  std::string m_report_bytes;
  std::optional<ReaperReport> m_report;
  bool m_reaper_gone = false;
  bool m_timed_out = false;
  std::string m_wait_error;
};

// Reap: the reaper exits right after its report, so it is always waited for, also when
// reading broke off; then the report (or how the reaper itself ended) gives the outcome.
Result<ProcessOutcome> reap(pid_t reaper, Pumped pumped) {
  TRY(reaper_status, wait_for(reaper));
  if (!pumped.wait_error.empty()) return fail(std::move(pumped.wait_error));
  ProcessOutcome outcome;
  outcome.standard_error = std::move(pumped.standard_error);
  outcome.timed_out = pumped.timed_out;
  if (!pumped.report) {
    if (WIFSIGNALED(reaper_status)) {
      outcome.term_signal = WTERMSIG(reaper_status);
      return outcome;
    }
    return fail(io_error_text(ECHILD));
  }
  if (pumped.report->kind == k_report_start_failed) return fail(io_error_text(pumped.report->value));
  const int status = pumped.report->value;
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.term_signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

Result<ProcessOutcome> run_to_completion(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::filesystem::path& cwd, const RunLimits& limits) {
  const Clock::time_point deadline = limits.time_limit ? Clock::now() + *limits.time_limit : k_never;
  TRY(reaper, start_reaper(exe, args, cwd));
  Pumped pumped = Pump(reaper, deadline, limits.kept_stderr_bytes).run();
  return reap(reaper.pid, std::move(pumped));
}

Result<pid_t> spawn_detached(const DetachedSpawn& request) {
  SpawnActions actions;
  if (actions.init_error() != 0) return fail(io_error_text(actions.init_error()));
  SpawnAttr attr;
  if (int rc = prepare_detached_attr(attr); rc != 0) return fail(io_error_text(rc));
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
