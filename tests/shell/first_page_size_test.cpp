// The page area a window opens with, from the configured size, the monitor's work area and
// the decorations GTK draws inside the frame.
#include <gtest/gtest.h>

#include "shell/main_window.hpp"

namespace brassmoor::shell {
namespace {

TEST(FirstPageSize, TheConfiguredSizeWhereItFitsElseTheWorkAreaNeverBelowTheMinimum) {
  struct Row {
    const char* what;
    PageSize work_area;
    PageSize decorations;
    PageSize page;
  };
  const PageSize configured{1280, 800};
  const Row rows[] = {
      {"room to spare", {1920, 1080}, {0, 0}, {1280, 800}},
      {"exactly the configured size", {1280, 800}, {0, 0}, {1280, 800}},
      {"room to spare with GTK's title bar", {1920, 1080}, {0, 37}, {1280, 800}},
      {"1280×800 logical with GTK's title bar", {1280, 800}, {0, 37}, {1280, 763}},
      {"between the minimum and the configured size", {1152, 720}, {0, 0}, {1152, 720}},
      {"a 1024×640 screen", {1024, 640}, {0, 0}, {1024, 640}},
      {"a 1024×640 screen with GTK's title bar", {1024, 640}, {0, 37}, {1024, 640}},
      {"smaller than the minimum", {800, 600}, {0, 0}, {1024, 640}},
      {"a wide, short work area (a tall panel)", {2560, 700}, {0, 37}, {1280, 663}},
      {"a work area that reports nothing", {0, 0}, {0, 37}, {1280, 800}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(first_page_size(configured, row.work_area, row.decorations), row.page) << row.what;
  }
}

}  // namespace
}  // namespace brassmoor::shell
