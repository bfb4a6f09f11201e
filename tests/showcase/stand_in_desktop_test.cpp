// The stand-in scene tool's windowed mode, which the end-to-end tests observe through its
// launch log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/file_io.hpp"
#include "platform/process.hpp"
#include "showcase/support/stand_in_quarn.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

// The tool is spawned detached with one path holding a space; the log is polled every 10 ms up to
// 300 times, about 3 s, then both tab-separated fields must carry that path unchanged and the
// process must still be alive.
TEST(StandInQuarnDesktop, LogsTheOpenedFileAndStaysUp) {
  testing::TempHome home;
  const auto log = home.root() / "quarn-launches.log";
  // The tool's stderr goes to a file in the private home; the parent closes its own descriptor
  // right after the spawn.
  const int stderr_fd = ::open((home.root() / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(stderr_fd, 0);
  auto pid = spawn_detached({.program = testing::k_stand_in_quarn,
                             .args = {"/downloads/my scene.qrn"},
                             .cwd = home.root(),
                             .stderr_fd = stderr_fd});
  ::close(stderr_fd);
  ASSERT_TRUE(pid) << pid.error();

  std::string logged;
  for (int i = 0; i < 300 && logged.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (auto text = read_file_bytes(log)) logged = *text;
  }
  EXPECT_EQ(logged, "/downloads/my scene.qrn\t/downloads/my scene.qrn\n");
  // Signal 0 sends nothing and only checks that the process still exists.
  EXPECT_EQ(::kill(*pid, 0), 0) << "still running after logging";
  ::kill(*pid, SIGTERM);
}

}  // namespace
}  // namespace brassmoor
