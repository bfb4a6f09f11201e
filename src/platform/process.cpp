#include "platform/process.hpp"

// run_to_completion, the launcher's side: start the reaper (platform/reaper.cpp, which is
// everything that runs after the fork), pump the pipes while it runs, reap it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/file_io.hpp"
#include "common/unique_fd.hpp"
#include "platform/reaper.hpp"
#include "platform/spawn_parts.hpp"

extern char** environ;

namespace brassmoor {

namespace {

using spawn_parts::make_argv;
using spawn_parts::wait_for;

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

}  // namespace brassmoor
