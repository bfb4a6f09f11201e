// The program's start-up failures end it with exit code 101 and one line of text.
#include <gtest/gtest.h>

#include "shell/support/launcher_process.hpp"

namespace brassmoor {
namespace {

TEST(LauncherExit, NoDisplayIsAFatalErrorWithExitCode101) {
  testing::TempHome home;
  auto env = testing::session_env(home.path(), /*with_display=*/false);
  testing::LauncherProcess launcher(BRASSMOOR_LAUNCHER_PATH, env);
  ASSERT_TRUE(launcher.started());
  EXPECT_EQ(launcher.wait_exit(30000), 101);
  EXPECT_EQ(launcher.stderr_text(),
            "fatal error: error while running the application: failed to initialize GTK: cannot open the display\n");
}

}  // namespace
}  // namespace brassmoor
