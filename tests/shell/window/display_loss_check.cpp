// The display going away under the running launcher (the X server or the Wayland compositor
// ends): the launcher says so in one line of its own, exits as GDK ends it (code 1), and leaves
// no process of its own behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/support/display_server.hpp"
#include "shell/support/launcher_process.hpp"
#include "support/eventually.hpp"

// Last: Xlib's macros (None, Bool…) would rename names of the headers above.
#include <X11/Xlib.h>

namespace brassmoor {
namespace {

constexpr const char* k_title = "Brassmoor Launcher";

// Whether the X server shows a mapped top-level window titled like the launcher's.
bool x11_window_shown(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  // A window may go between listing and reading it (GTK's own short-lived ones): Xlib's
  // default would end this process on that error.
  XErrorHandler previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool shown = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !shown; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        shown = std::string(name) == k_title && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable;
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
  }
  // Closed before the server goes: a connection of ours would end this process with it.
  XCloseDisplay(display);
  XSetErrorHandler(previous);
  return shown;
}

// Whether any process still runs with `home` as its HOME (the launcher's web processes do).
bool any_process_with_home(const std::string& home) {
  const std::string wanted = "HOME=" + home;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == wanted) return true;
    }
  }
  return false;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

enum class Server { xvfb, weston };

std::ostream& operator<<(std::ostream& out, Server server) { return out << (server == Server::xvfb ? "Xvfb" : "weston"); }

class DisplayLoss : public ::testing::TestWithParam<Server> {};

TEST_P(DisplayLoss, TheLauncherSaysWhatWasLostInOneLineAndExitsWithCode1) {
  std::string why;
  auto server = GetParam() == Server::xvfb ? testing::DisplayServer::xvfb(1280, 1024, why)
                                           : testing::DisplayServer::weston(1280, 1024, 1, why);
  if (!server) GTEST_SKIP() << why;
  testing::TempHome home;
  auto env = testing::session_env(home.path(), /*with_display=*/false);
  server->point_at(env);
  // Under Wayland the protocol trace shows when the window is up.
  if (GetParam() == Server::weston) env["WAYLAND_DEBUG"] = "1";
  testing::LauncherProcess launcher(BRASSMOOR_LAUNCHER_PATH, env);
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(testing::eventually([&] {
    return GetParam() == Server::xvfb ? x11_window_shown(server->name())
                                      : launcher.stderr_text().find("xdg_surface@") != std::string::npos &&
                                            launcher.stderr_text().find("ack_configure") != std::string::npos;
  })) << "the window never came up: "
      << launcher.stderr_text().substr(0, 4000);

  server->stop();
  EXPECT_EQ(launcher.wait_exit(60000), 1);
  const std::string line = "brassmoor-launcher: lost the connection to the display " + server->name() + "\n";
  const std::string output = launcher.stderr_text();
  EXPECT_EQ(count_of(output, line), 1u) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
  EXPECT_TRUE(output.starts_with(line) || output.find("\n" + line) != std::string::npos) << "not a line of its own";
  EXPECT_TRUE(testing::eventually([&] { return !any_process_with_home(home.path()); }))
      << "a process of the launcher outlived it";
}

INSTANTIATE_TEST_SUITE_P(Servers, DisplayLoss, ::testing::Values(Server::xvfb, Server::weston),
                         [](const auto& info) { return std::string(info.param == Server::xvfb ? "Xvfb" : "Weston"); });

}  // namespace
}  // namespace brassmoor
