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
#include <thread>

#include "shell/support/launcher_process.hpp"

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

TEST(RemoteInspector, PortOpensOnlyInTheAutomationBuild) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/test-session.sh)";
  testing::TempHome home;
  for (const char* variable : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}) {
    const int port = free_port();
    auto env = testing::session_env(home.path(), /*with_display=*/true);
    env[variable] = "127.0.0.1:" + std::to_string(port);
    testing::LauncherProcess launcher(BRASSMOOR_LAUNCHER_PATH, env);
    ASSERT_TRUE(launcher.started());
    bool opened = false;
    // The page is up well within this; a port that is ever opened opens at start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!opened && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      opened = port_open(port);
    }
    EXPECT_EQ(opened, BRASSMOOR_AUTOMATION_BUILD != 0) << variable;
    // A program that never came up would open nothing either: it must still be running.
    EXPECT_EQ(launcher.wait_exit(0), -1) << launcher.stderr_text();
    launcher.terminate();
  }
}

}  // namespace
}  // namespace brassmoor
