#include "shell/support/display_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/eventually.hpp"

extern char** environ;

namespace brassmoor::testing {

namespace {

// Starts `argv` with stdin and stdout on /dev/null and stderr kept (a server's complaints help
// when it will not start); `keep_fd` stays open in the child as descriptor 3.
pid_t spawn_server(std::vector<std::string> argv, int keep_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

bool accepts(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

DisplayServer::DisplayServer(DisplayServer&& other) noexcept
    : m_kind(other.m_kind), m_pid(other.m_pid), m_name(std::move(other.m_name)) {
  other.m_pid = -1;
}

DisplayServer::~DisplayServer() { stop(); }

std::optional<DisplayServer> DisplayServer::xvfb(int width, int height, std::string& why) {
  // Xvfb picks a free display number and writes it on descriptor 3 once it takes clients. It
  // must not reset when its last client leaves: a test's own short connections (is the window
  // up yet?) would make it refuse the program it waits for.
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    why = "no pipe for Xvfb";
    return std::nullopt;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_t pid =
      spawn_server({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  char buffer[32];
  while (pid > 0 && number.find('\n') == std::string::npos && poll(&ready, 1, 60000) > 0) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (pid <= 0 || number.find('\n') == std::string::npos) {
    if (pid > 0) DisplayServer(Kind::x11, pid, "").stop();
    why = "Xvfb did not start";
    return std::nullopt;
  }
  return DisplayServer(Kind::x11, pid, ":" + number.substr(0, number.find('\n')));
}

std::optional<DisplayServer> DisplayServer::weston(int width, int height, int scale, std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) {
    why = "no XDG_RUNTIME_DIR for weston's socket";
    return std::nullopt;
  }
  static int count = 0;
  const std::string name = "brassmoor-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  pid_t pid = spawn_server({"weston", "--backend=headless-backend.so", "--socket=" + name,
                            "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                            "--scale=" + std::to_string(scale), "--idle-time=0", "--no-config"},
                           -1);
  if (pid <= 0) {
    why = "weston is not installed";
    return std::nullopt;
  }
  DisplayServer server(Kind::wayland, pid, name);
  // The socket takes clients once the compositor and its shell are loaded.
  const std::string socket_path = std::string(runtime) + "/" + name;
  bool gone = false;
  if (!eventually([&] { return (gone = exited(pid)) || accepts(socket_path); }) || gone) {
    if (gone) server.m_pid = -1;
    why = "weston's headless compositor did not start";
    return std::nullopt;
  }
  return server;
}

void DisplayServer::point_at(std::map<std::string, std::string>& env) const {
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env.erase("XAUTHORITY");
  if (m_kind == Kind::x11) {
    env["DISPLAY"] = m_name;
    env["GDK_BACKEND"] = "x11";
  } else {
    env["WAYLAND_DISPLAY"] = m_name;
    env["GDK_BACKEND"] = "wayland";
  }
}

void DisplayServer::stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  if (!eventually([&] { return exited(m_pid); }, std::chrono::seconds(10))) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
}

}  // namespace brassmoor::testing
