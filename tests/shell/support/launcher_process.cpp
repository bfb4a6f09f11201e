#include "shell/support/launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace brassmoor::testing {

LauncherProcess::LauncherProcess(const std::string& program, const std::map<std::string, std::string>& env,
                                 StandardStreams streams) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams == StandardStreams::closed) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  m_stderr = pipe_fds[0];
  fcntl(m_stderr, F_SETFL, O_NONBLOCK);
}

LauncherProcess::~LauncherProcess() {
  terminate();
  if (m_stderr >= 0) close(m_stderr);
}

void LauncherProcess::drain() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(m_stderr, buffer, sizeof buffer);
    if (n <= 0) break;
    m_captured.append(buffer, static_cast<std::size_t>(n));
  }
}

int LauncherProcess::wait_exit(int timeout_ms) {
  if (m_pid <= 0 || m_reaped) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    drain();
    int status = 0;
    pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_reaped = true;
      pollfd fd{m_stderr, POLLIN, 0};
      while (poll(&fd, 1, 200) > 0 && (fd.revents & POLLIN)) {
        std::size_t before = m_captured.size();
        drain();
        if (m_captured.size() == before) break;
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string LauncherProcess::stderr_text() {
  if (m_stderr >= 0) drain();
  return m_captured;
}

void LauncherProcess::terminate() {
  if (m_pid <= 0 || m_reaped) return;
  kill(m_pid, SIGTERM);
  if (wait_exit(5000) == -1 && !m_reaped) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_reaped = true;
  }
}

std::map<std::string, std::string> session_env(const std::string& home, bool with_display) {
  std::map<std::string, std::string> env{
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"PATH", "/usr/bin:/bin"},
  };
  std::vector<const char*> passed{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
  if (with_display) {
    passed.push_back("DISPLAY");
    passed.push_back("XAUTHORITY");
  }
  for (const char* name : passed) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brassmoor-launcher-test-XXXXXX").string();
  m_path = mkdtemp(pattern.data());
}

TempHome::~TempHome() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace brassmoor::testing
