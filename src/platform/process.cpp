#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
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
enum class Group { inherit, own };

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
int prepare_attr(SpawnAttr& attr, Session session, Group group = Group::inherit) {
  if (attr.init_error() != 0) return attr.init_error();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::new_session) flags |= POSIX_SPAWN_SETSID;
  // A group of its own (its id is the child's pid) so that it can be ended with all it started.
  if (group == Group::own) flags |= POSIX_SPAWN_SETPGROUP;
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

Result<ProcessOutcome> run_to_completion(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::filesystem::path& cwd, const RunLimits& limits) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(io_error_text(errno));
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(io_error_text(errno));
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);
  // Only our ends: the child's must block as usual.
  for (int fd : {out_read.get(), err_read.get()}) {
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return fail(io_error_text(errno));
  }

  SpawnActions actions;
  if (actions.init_error() != 0) return fail(io_error_text(actions.init_error()));
  SpawnAttr attr;
  if (int rc = prepare_attr(attr, Session::inherit, Group::own); rc != 0) return fail(io_error_text(rc));
  for (int rc : {::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0),
                 ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1),
                 ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2),
                 ::posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str()),
                 ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)}) {
    if (rc != 0) return fail(io_error_text(rc));
  }

  using Clock = std::chrono::steady_clock;
  constexpr Clock::time_point k_never = Clock::time_point::max();
  const Clock::time_point deadline = limits.time_limit ? Clock::now() + *limits.time_limit : k_never;
  // Milliseconds left before the deadline; a minute at a time when there is none.
  const auto time_left = [&]() -> long long {
    if (deadline == k_never) return 60'000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  TRY(pid, spawn(exe, args, actions, attr));
  // Our copies of the write ends must go, or the reads below never see the end.
  out_write.reset();
  err_write.reset();
  // Readable once the child has ended, so its end is seen even while something it started
  // keeps the pipes open. Without pidfds (kernels before 5.3) the end is polled for.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  ProcessOutcome outcome;
  std::array<pollfd, 3> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0},
                            pollfd{exited.get(), POLLIN, 0}};
  char chunk[65536];
  std::string read_error;
  std::optional<int> status;
  bool child_ended = false;
  // After the child has ended only what is already in the pipe is read (a pipe holds at
  // most 1 MiB); something it left running cannot keep the call going by writing on.
  const auto drain = [&](std::size_t i) {
    for (int reads = 0; reads < (child_ended ? 16 : 1); ++reads) {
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
  for (;;) {
    const bool streams_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (child_ended || (!streams_open && !exited.valid())) break;
    const long long left = time_left();
    if (left <= 0) {
      // Past its time: the whole group goes, so nothing it started keeps running either.
      ::kill(-pid, SIGKILL);
      outcome.timed_out = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = io_error_text(errno);
      ::kill(-pid, SIGKILL);
      break;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) child_ended = true;
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents != 0 || child_ended)) drain(i);
    }
  }
  if (!exited.valid() && !outcome.timed_out && read_error.empty()) {
    // No pidfd: the streams have ended; wait for the exit within what is left of the time.
    for (;;) {
      int raw = 0;
      const pid_t done = ::waitpid(pid, &raw, WNOHANG);
      if (done == pid) {
        status = raw;
        break;
      }
      if (done < 0 && errno != EINTR) return fail(io_error_text(errno));
      if (time_left() <= 0) {
        ::kill(-pid, SIGKILL);
        outcome.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  if (outcome.standard_error.size() > limits.kept_stderr_bytes) {
    outcome.standard_error.erase(0, outcome.standard_error.size() - limits.kept_stderr_bytes);
  }
  // Always reap the child, even when reading broke off.
  if (!status) {
    TRY(reaped, wait_for(pid));
    status = reaped;
  }
  if (!read_error.empty()) return fail(read_error);
  if (WIFEXITED(*status)) {
    outcome.exit_code = WEXITSTATUS(*status);
  } else {
    outcome.term_signal = WTERMSIG(*status);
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
