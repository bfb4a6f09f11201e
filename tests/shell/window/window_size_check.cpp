// The window's size in the real window, on display servers of the test's own: the page area
// never goes below its minimum whoever draws the decorations (an X server with none, weston
// with GTK's own title bar and shadow, at scale 1 and 2), and the first size fits the screen.
// The page's size is the page's own innerWidth × innerHeight (the probe program); what the
// compositor is told comes from the probe's WAYLAND_DEBUG output.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "shell/support/display_server.hpp"
#include "shell/support/launcher_process.hpp"

namespace brassmoor {
namespace {

enum class Server { xvfb, weston };

struct Screen {
  const char* label;
  Server server;
  int width;
  int height;
  int scale;
};

std::ostream& operator<<(std::ostream& out, const Screen& screen) { return out << screen.label; }

struct Size {
  int width = -1;
  int height = -1;
};

// What one run of the probe saw.
struct Probed {
  int exit_code = -1;
  std::string output;
  Size first;
  Size shrunk;
  Size x11_min;
  Size wayland_min;       // the last xdg_toplevel.set_min_size
  Size wayland_geometry;  // the last xdg_surface.set_window_geometry (the frame, without shadow)
};

Size last_pair(const std::string& text, const std::regex& pattern) {
  Size found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found = {std::stoi((*it)[1]), std::stoi((*it)[2])};
  return found;
}

std::optional<testing::DisplayServer> start(const Screen& screen, std::string& why) {
  return screen.server == Server::xvfb ? testing::DisplayServer::xvfb(screen.width, screen.height, why)
                                       : testing::DisplayServer::weston(screen.width, screen.height, screen.scale, why);
}

Probed probe(const testing::DisplayServer& server, bool shrink) {
  testing::TempHome home;
  auto env = testing::session_env(home.path(), /*with_display=*/false);
  server.point_at(env);
  env["WAYLAND_DEBUG"] = "1";
  if (shrink) env["BRASSMOOR_PROBE_SHRINK"] = "1";
  testing::LauncherProcess run(BRASSMOOR_WINDOW_PROBE_PATH, env);
  Probed seen;
  seen.exit_code = run.wait_exit(90000);
  seen.output = run.stderr_text();
  seen.first = last_pair(seen.output, std::regex(R"(page first (\d+) (\d+))"));
  seen.shrunk = last_pair(seen.output, std::regex(R"(page shrunk (\d+) (\d+))"));
  seen.x11_min = last_pair(seen.output, std::regex(R"(x11 min (\d+) (\d+))"));
  seen.wayland_min = last_pair(seen.output, std::regex(R"(xdg_toplevel@\d+\.set_min_size\((\d+), (\d+)\))"));
  seen.wayland_geometry =
      last_pair(seen.output, std::regex(R"(xdg_surface@\d+\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))"));
  return seen;
}

// The probe's own lines, without the protocol trace.
std::string probe_lines(const std::string& output) {
  std::istringstream in(output);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (!line.starts_with("[")) kept += line + "\n";
  }
  return kept;
}

class PageMinimum : public ::testing::TestWithParam<Screen> {};

TEST_P(PageMinimum, ThePageStopsAt1024By640WhenTheWindowIsAskedToShrink) {
  const Screen& screen = GetParam();
  std::string why;
  auto server = start(screen, why);
  if (!server) GTEST_SKIP() << why << ": the " << screen.label << " row needs it";
  const Probed seen = probe(*server, /*shrink=*/true);
  ASSERT_EQ(seen.exit_code, 0) << probe_lines(seen.output);
  EXPECT_EQ(seen.first.width, 1280) << probe_lines(seen.output);
  EXPECT_EQ(seen.first.height, 800);
  EXPECT_EQ(seen.shrunk.width, 1024) << probe_lines(seen.output);
  EXPECT_EQ(seen.shrunk.height, 640);
  if (screen.server == Server::xvfb) {
    // No window manager draws a frame here: the whole window is the page.
    EXPECT_EQ(seen.x11_min.width, 1024);
    EXPECT_EQ(seen.x11_min.height, 640);
  } else {
    // What the compositor holds a user's drag to: the frame, the page plus GTK's title bar.
    EXPECT_EQ(seen.wayland_min.width, 1024);
    EXPECT_GT(seen.wayland_min.height, 640);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, PageMinimum,
                         ::testing::Values(Screen{"Xvfb", Server::xvfb, 1920, 1200, 1},
                                           Screen{"WestonScale1", Server::weston, 1920, 1200, 1},
                                           Screen{"WestonScale2", Server::weston, 1920, 1200, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

struct FirstSizeRow {
  Screen screen;
  Size page;      // -1: not checked
  Size geometry;  // the frame as the compositor is told it; -1: not checked
};

std::ostream& operator<<(std::ostream& out, const FirstSizeRow& row) { return out << row.screen.label; }

class FirstSize : public ::testing::TestWithParam<FirstSizeRow> {};

TEST_P(FirstSize, TheWindowOpensAtTheConfiguredSizeOrWhatTheScreenHolds) {
  const FirstSizeRow& row = GetParam();
  std::string why;
  auto server = start(row.screen, why);
  if (!server) GTEST_SKIP() << why << ": the " << row.screen.label << " row needs it";
  const Probed seen = probe(*server, /*shrink=*/false);
  ASSERT_EQ(seen.exit_code, 0) << probe_lines(seen.output);
  if (row.page.width >= 0) {
    EXPECT_EQ(seen.first.width, row.page.width) << probe_lines(seen.output);
  }
  if (row.page.height >= 0) {
    EXPECT_EQ(seen.first.height, row.page.height) << probe_lines(seen.output);
  }
  if (row.geometry.width >= 0) {
    EXPECT_EQ(seen.wayland_geometry.width, row.geometry.width);
  }
  if (row.geometry.height >= 0) {
    EXPECT_EQ(seen.wayland_geometry.height, row.geometry.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstSize,
    ::testing::Values(
        // Room for the configured size.
        FirstSizeRow{{"Xvfb1280x1024", Server::xvfb, 1280, 1024, 1}, {1280, 800}, {-1, -1}},
        // A small screen: the whole screen, which is the minimum here.
        FirstSizeRow{{"Xvfb1024x640", Server::xvfb, 1024, 640, 1}, {1024, 640}, {-1, -1}},
        // A 2560×1600 panel at scale 2: the page keeps its width and gives up the title bar's
        // height, so the whole frame is on the screen.
        FirstSizeRow{{"Weston1280x800Scale2", Server::weston, 1280, 800, 2}, {1280, -1}, {1280, 800}},
        // Smaller than the minimum plus the title bar: the minimum still.
        FirstSizeRow{{"Weston1024x640", Server::weston, 1024, 640, 1}, {1024, 640}, {-1, -1}}),
    [](const auto& info) { return std::string(info.param.screen.label); });

}  // namespace
}  // namespace brassmoor
