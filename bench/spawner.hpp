#pragma once
// The measuring side shared by the benchmarks: a small spawner process, forked first thing,
// that runs each measured command and reports its wall time and peak resident set; and the
// start of a benchmark's loopback server process.
//
// Linux carries a process's peak resident set across exec into the new program's figure:
// a process spawned straight from a big benchmark would report the benchmark's peak as its
// own. Commands forked from the spawner start from the spawner's size instead (the floor of
// every figure, floor_kib).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void spawner_die(const char* what) {
  std::fprintf(stderr, "spawner: %s\n", what);
  std::exit(2);
}

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = 0;
};

// A process's own resident set now, from /proc (kB).
inline long resident_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

inline bool write_exact(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

inline bool read_exact(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The server process of a benchmark, forked from it: its side binds a loopback port, reports
// it on the `ready` pipe and serves until it is killed; ours reads the port. Any server with
// cpp-httplib's bind_to_any_port and listen_after_bind will do.
template <typename HttpServer>
[[noreturn]] void listen_and_report_port(HttpServer& server, int ready_write) {
  const int port = server.bind_to_any_port("127.0.0.1");
  if (!write_exact(ready_write, &port, sizeof port)) std::_Exit(3);
  ::close(ready_write);
  server.listen_after_bind();
  std::_Exit(0);
}

inline int read_reported_port(int ready_read) {
  int port = 0;
  if (!read_exact(ready_read, &port, sizeof port) || port <= 0) spawner_die("server did not start");
  ::close(ready_read);
  return port;
}

// Runs command lines for this program in a small process of its own: each one is forked
// from the spawner (so it starts from the spawner's size, not this program's) and waited
// for with wait4, whose ru_maxrss is then the largest of the command and the processes it
// waited for (a pipeline's stages).
class Spawner {
 public:
  Spawner() {
    int to_spawner[2], from_spawner[2];
    if (::pipe(to_spawner) != 0 || ::pipe(from_spawner) != 0) spawner_die("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0) spawner_die("fork failed");
    if (m_pid == 0) {
      ::close(to_spawner[1]);
      ::close(from_spawner[0]);
      serve(to_spawner[0], from_spawner[1]);
      std::_Exit(0);
    }
    ::close(to_spawner[0]);
    ::close(from_spawner[1]);
    m_requests = to_spawner[1];
    m_answers = from_spawner[0];
    if (!read_exact(m_answers, &m_floor_kib, sizeof m_floor_kib)) spawner_die("spawner did not start");
  }
  ~Spawner() {
    ::close(m_requests);
    ::close(m_answers);
    ::waitpid(m_pid, nullptr, 0);
  }

  long floor_kib() const { return m_floor_kib; }

  Run run(const std::vector<std::string>& argv) {
    std::string packed;
    for (const auto& arg : argv) packed += arg + '\0';
    const std::uint64_t size = packed.size();
    if (!write_exact(m_requests, &size, sizeof size) || !write_exact(m_requests, packed.data(), packed.size())) {
      spawner_die("spawner gone");
    }
    Run run;
    if (!read_exact(m_answers, &run, sizeof run)) spawner_die("spawner gone");
    return run;
  }

 private:
  static void serve(int requests, int answers) {
    const long floor = resident_kib();
    if (!write_exact(answers, &floor, sizeof floor)) return;
    for (std::uint64_t size; read_exact(requests, &size, sizeof size);) {
      std::string packed(size, '\0');
      if (!read_exact(requests, packed.data(), size)) return;
      std::vector<char*> args;
      for (std::size_t at = 0; at < packed.size(); at = packed.find('\0', at) + 1) args.push_back(packed.data() + at);
      args.push_back(nullptr);
      const auto start = Clock::now();
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(requests);
        ::close(answers);
        ::execv(args[0], args.data());
        std::_Exit(127);
      }
      Run run;
      struct rusage usage {};
      if (pid < 0 || ::wait4(pid, &run.status, 0, &usage) != pid) run.status = -1;
      run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      run.max_rss_kib = usage.ru_maxrss;
      if (!write_exact(answers, &run, sizeof run)) return;
    }
  }

  pid_t m_pid = -1;
  int m_requests = -1;
  int m_answers = -1;
  long m_floor_kib = 0;
};

}  // namespace bench
