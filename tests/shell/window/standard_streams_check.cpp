// Started with descriptors 0-2 closed, the program opens /dev/null on them before anything
// else: none of its own files or sockets is ever a standard stream. Needs a display: runs
// under scripts/test-session.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "shell/support/launcher_process.hpp"
#include "support/eventually.hpp"

namespace brassmoor {
namespace {

// Descriptor number -> what it names, as /proc shows the process's descriptors now.
std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> open;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(it->path(), ec);
    if (!ec) open[std::stoi(it->path().filename().string())] = target.string();
  }
  return open;
}

TEST(StandardStreams, ClosedOnesBecomeDevNullAndNoDataFileTakesTheirNumbers) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/test-session.sh)";
  testing::TempHome home;
  testing::LauncherProcess launcher(BRASSMOOR_LAUNCHER_PATH, testing::session_env(home.path(), true),
                                    testing::StandardStreams::closed);
  ASSERT_TRUE(launcher.started());
  // The shared disk ledger's process file is the first data file the program opens; the window
  // and its sockets come after it. Wait for the window's connection to the display as well.
  const std::string ledger = home.path() + "/.local/share/studio.brassmoor.launcher/.disk-ledger/process-";
  std::map<int, std::string> open;
  ASSERT_TRUE(testing::eventually([&] {
    open = open_descriptors(launcher.pid());
    bool ledger_open = false, socket_open = false;
    for (const auto& [fd, target] : open) {
      ledger_open = ledger_open || target.starts_with(ledger);
      socket_open = socket_open || target.starts_with("socket:");
    }
    return ledger_open && socket_open;
  })) << "the ledger file and a socket never showed among the program's descriptors";
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(open[fd], "/dev/null") << "descriptor " << fd;
  for (const auto& [fd, target] : open) {
    if (target.starts_with(home.path())) {
      EXPECT_GT(fd, 2) << target;
    }
  }
  // Still running: not a program that came up only to end.
  EXPECT_EQ(launcher.wait_exit(0), -1);
}

}  // namespace
}  // namespace brassmoor
