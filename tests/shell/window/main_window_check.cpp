// The main window as created, before any page loads: a start must never show a light frame
// (the window and the web view paint the theme's ink colour) and the window keeps the
// minimum size the UI's layout is drawn for. Needs a display: runs under
// scripts/test-session.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/embedded_assets.hpp"
#include "shell/main_window.hpp"

namespace brassmoor::shell {
namespace {

std::string hex(const GdkRGBA& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(colour.red * 255 + 0.5),
                static_cast<int>(colour.green * 255 + 0.5), static_cast<int>(colour.blue * 255 + 0.5));
  return text;
}

TEST(MainWindow, PaintsInkBehindThePageBeforeTheFirstLoad) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  const config::EmbeddedAssets assets(config::embedded_asset_table());
  auto made = create_main_window(
      {.label = "main", .url = "index.html", .title = "Brassmoor Launcher", .width = 1280, .height = 800}, {},
      {.assets = &assets});
  ASSERT_TRUE(made) << made.error();

  GdkRGBA view_colour{};
  webkit_web_view_get_background_color(made->view, &view_colour);
  EXPECT_EQ(hex(view_colour), k_ink_colour);
  EXPECT_EQ(view_colour.alpha, 1.0);

  GdkRGBA* window_colour = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(made->window), GTK_STATE_FLAG_NORMAL, "background-color",
                        &window_colour, nullptr);
  ASSERT_NE(window_colour, nullptr);
  EXPECT_EQ(hex(*window_colour), k_ink_colour);
  gdk_rgba_free(window_colour);

  // The minimum size is a size request the window cannot go below.
  gtk_widget_show_all(made->window);
  gtk_window_resize(GTK_WINDOW(made->window), 400, 300);
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(made->window), &width, &height);
  EXPECT_GE(width, k_min_window_width);
  EXPECT_GE(height, k_min_window_height);
  gtk_widget_destroy(made->window);
}

}  // namespace
}  // namespace brassmoor::shell
