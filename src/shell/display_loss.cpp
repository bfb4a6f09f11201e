#include "shell/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace brassmoor::shell {

namespace {

void tell(std::string_view display_name) {
  const std::string line = display_lost_line(display_name);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// X11: Xlib calls its IO error handler once the connection broke, and GDK's handler ends the
// process from there. Ours speaks first, then hands over to it. Xlib's handler takes no user
// data, so GDK's is kept in the one place Xlib lets us reach from it.
XIOErrorHandler& gdk_io_error_handler() {
  static XIOErrorHandler handler = nullptr;
  return handler;
}

int on_x_io_error(Display* display) {
  tell(DisplayString(display));
  if (XIOErrorHandler next = gdk_io_error_handler()) return next(display);
  _exit(1);
}

// Wayland: GDK's event source ends the process while it prepares (a flush that fails) or checks
// (a read that fails) once the compositor's socket is gone. This source polls the same socket
// at a higher priority, so the main loop prepares and checks it first; it never dispatches.
struct WaylandWatch {
  GSource source;
  GPollFD socket;
  char* name;
  bool told;
};

void tell_once(WaylandWatch* watch) {
  if (watch->told) return;
  watch->told = true;
  tell(watch->name);
  // A socket that stays hung up would wake every poll from now on.
  g_source_remove_poll(&watch->source, &watch->socket);
}

constexpr gushort k_lost = G_IO_HUP | G_IO_ERR;

gboolean watch_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  auto* watch = reinterpret_cast<WaylandWatch*>(source);
  if (!watch->told) {
    pollfd now{watch->socket.fd, POLLIN, 0};
    if (poll(&now, 1, 0) > 0 && (now.revents & (POLLHUP | POLLERR)) != 0) tell_once(watch);
  }
  return FALSE;
}

gboolean watch_check(GSource* source) {
  auto* watch = reinterpret_cast<WaylandWatch*>(source);
  if (!watch->told && (watch->socket.revents & k_lost) != 0) tell_once(watch);
  return FALSE;
}

gboolean watch_dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void watch_finalize(GSource* source) { g_free(reinterpret_cast<WaylandWatch*>(source)->name); }

void watch_wayland(GdkDisplay* display) {
  static GSourceFuncs funcs{watch_prepare, watch_check, watch_dispatch, watch_finalize, nullptr, nullptr};
  GSource* source = g_source_new(&funcs, sizeof(WaylandWatch));
  auto* watch = reinterpret_cast<WaylandWatch*>(source);
  watch->socket.fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
  watch->socket.events = k_lost;
  watch->socket.revents = 0;
  watch->name = g_strdup(gdk_display_get_name(display));
  watch->told = false;
  g_source_add_poll(source, &watch->socket);
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_name(source, "display loss");
  g_source_attach(source, nullptr);
  g_source_unref(source);  // the main context keeps it for the process
}

}  // namespace

std::string display_lost_line(std::string_view display_name) {
  return "brassmoor-launcher: lost the connection to the display " + std::string(display_name) + "\n";
}

void report_display_loss(GdkDisplay* display) {
  if (display == nullptr) return;
  if (GDK_IS_X11_DISPLAY(display)) {
    gdk_io_error_handler() = XSetIOErrorHandler(on_x_io_error);
  } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
    watch_wayland(display);
  }
}

}  // namespace brassmoor::shell
