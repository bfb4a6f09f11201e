#pragma once
// Runs a piece of a test in a forked child, so it can be killed at a chosen moment, crash, or
// change what only a process of its own may change (limits, mounts) without touching the
// test binary.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace brassmoor::testing {

class Child {
 public:
  // `body` runs in the child; its return value becomes the child's exit code.
  explicit Child(const std::function<int()>& body) {
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
      }
      std::fflush(nullptr);
      ::_exit(code);
    }
  }
  ~Child() {
    if (m_pid > 0 && !m_waited) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  void kill_now() { ::kill(m_pid, SIGKILL); }

  // The wait status (WIFEXITED, WTERMSIG…).
  int wait() {
    if (!m_waited) {
      while (::waitpid(m_pid, &m_status, 0) < 0) {
      }
      m_waited = true;
    }
    return m_status;
  }
  bool running() {
    if (m_waited) return false;
    const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid) m_waited = true;
    return !m_waited;
  }

 private:
  pid_t m_pid = -1;
  int m_status = 0;
  bool m_waited = false;
};

}  // namespace brassmoor::testing
