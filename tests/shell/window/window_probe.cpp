// A helper program for the window checks: opens the main window as the launcher makes it, on
// whatever display its environment names, with a blank page, and writes to standard error:
//   page first W H      the page's inner size (innerWidth, innerHeight) as the window opened
//   page shrunk W H     the same after the window was asked for 1×1 (BRASSMOOR_PROBE_SHRINK=1)
//   x11 min W H         the minimum the X server holds in WM_NORMAL_HINTS (X11 only)
// and exits 0, or non-zero with a line saying what failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/glib_handle.hpp"
#include "config/embedded_assets.hpp"
#include "shell/main_window.hpp"

// After our own headers: Xlib's macros (Status, None…) would rename names of ours.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

using brassmoor::GCharPtr;
using brassmoor::GErrorSlot;
using brassmoor::GObjectPtr;
using brassmoor::shell::MainWindow;

struct Probe {
  MainWindow window;
  bool shrink = false;
  int first_width = 0;
  int first_height = 0;
  int exit_code = 0;
};

void finish(Probe& probe, int code) {
  probe.exit_code = code;
  gtk_main_quit();
}

void measure(Probe& probe);

// The page's own view of its size, once it matches the web view's allocation (the web process
// learns of a new size after the UI process has laid it out).
void on_measured(GObject* view, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  GErrorSlot error;
  auto value =
      GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (!value) {
    std::fprintf(stderr, "probe: the page did not answer: %s\n", error.message().c_str());
    finish(probe, 3);
    return;
  }
  GCharPtr text(jsc_value_to_string(value.get()));
  int width = 0;
  int height = 0;
  std::sscanf(text.get(), "%d %d", &width, &height);

  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(probe.window.view), &allocation);
  const bool settled = width == allocation.width && height == allocation.height;
  const bool first = probe.first_width == 0;
  if (!settled || (!first && width == probe.first_width && height == probe.first_height)) {
    // Not there yet: ask again on the next frame of the main loop.
    g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
          measure(*static_cast<Probe*>(data));
          return G_SOURCE_REMOVE;
        },
        &probe);
    return;
  }
  std::fprintf(stderr, "page %s %d %d\n", first ? "first" : "shrunk", width, height);
  if (first) {
    probe.first_width = width;
    probe.first_height = height;
    if (probe.shrink) {
      gtk_window_resize(GTK_WINDOW(probe.window.window), 1, 1);
      measure(probe);
      return;
    }
  }
  GdkWindow* native = gtk_widget_get_window(probe.window.window);
  if (GDK_IS_X11_WINDOW(native)) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), &hints, &supplied) != 0 &&
        (hints.flags & PMinSize) != 0)
      std::fprintf(stderr, "x11 min %d %d\n", hints.min_width, hints.min_height);
  }
  finish(probe, 0);
}

void measure(Probe& probe) {
  const char* script = "`${window.innerWidth} ${window.innerHeight}`";
  webkit_web_view_evaluate_javascript(probe.window.view, script, -1, nullptr, nullptr, nullptr, on_measured, &probe);
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "probe: cannot open the display\n");
    return 2;
  }
  const brassmoor::config::EmbeddedAssets assets(brassmoor::config::embedded_asset_table());
  auto made = brassmoor::shell::create_main_window(
      {.label = "main", .url = "index.html", .title = "Brassmoor Launcher", .width = 1280, .height = 800}, {},
      {.assets = &assets});
  if (!made) {
    std::fprintf(stderr, "probe: %s\n", made.error().c_str());
    return 2;
  }
  Probe probe{.window = *made, .shrink = std::getenv("BRASSMOOR_PROBE_SHRINK") != nullptr};
  g_signal_connect(probe.window.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) measure(*static_cast<Probe*>(data));
                   }),
                   &probe);
  // A bound for a window that never settles, far above what it takes.
  g_timeout_add_seconds(
      60,
      +[](gpointer data) -> gboolean {
        std::fprintf(stderr, "probe: the window never settled\n");
        finish(*static_cast<Probe*>(data), 4);
        return G_SOURCE_REMOVE;
      },
      &probe);
  webkit_web_view_load_html(probe.window.view, "<!doctype html><title>probe</title>", "about:blank");
  gtk_widget_show_all(probe.window.window);
  gtk_main();
  gtk_widget_destroy(probe.window.window);
  return probe.exit_code;
}
