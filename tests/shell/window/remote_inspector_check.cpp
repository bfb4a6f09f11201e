// With a remote-inspector variable in its environment, only the automation build opens the
// inspector's port (WebKitWebDriver reaches the program that way); a user's build removes
// the variables before WebKit starts. Needs a display: runs under scripts/test-session.sh.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "shell/support/launcher_process.hpp"
#include "support/eventually.hpp"

namespace brassmoor {
namespace {

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

// Whether a process under `root` (a child, or a child's child: WebKit may start its processes
// through a sandbox) is one of WebKit's web processes. WebKit starts one for the first page,
// after its inspector server would have opened its port.
bool has_web_process(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid -> (parent, name)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    const pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    processes[static_cast<pid_t>(std::atol(name.c_str()))] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  std::set<pid_t> under{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, about] : processes) {
      if (under.contains(about.first) && under.insert(pid).second) grew = true;
    }
  }
  for (pid_t pid : under) {
    if (pid != root && processes[pid].second.starts_with("WebKitWebProces")) return true;
  }
  return false;
}

TEST(RemoteInspector, PortOpensOnlyInTheAutomationBuild) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/test-session.sh)";
  testing::TempHome home;
  for (const char* variable : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}) {
    const int port = free_port();
    auto env = testing::session_env(home.path(), /*with_display=*/true);
    env[variable] = "127.0.0.1:" + std::to_string(port);
    testing::LauncherProcess launcher(BRASSMOOR_LAUNCHER_PATH, env);
    ASSERT_TRUE(launcher.started());
    if (BRASSMOOR_AUTOMATION_BUILD != 0) {
      EXPECT_TRUE(testing::eventually([&] { return port_open(port); })) << variable;
    } else {
      // A port that is ever opened opens when WebKit starts, before its first web process.
      EXPECT_TRUE(testing::eventually([&] { return has_web_process(launcher.pid()); }))
          << variable << ": the page never started";
      EXPECT_FALSE(port_open(port)) << variable;
    }
    // A program that never came up would open nothing either: it must still be running.
    EXPECT_EQ(launcher.wait_exit(0), -1) << launcher.stderr_text();
    launcher.terminate();
  }
}

}  // namespace
}  // namespace brassmoor
