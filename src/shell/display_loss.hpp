#pragma once
// When the session's display goes away (the X server or the Wayland compositor ends), GDK ends
// the process at once with exit code 1, saying nothing or only its own words. This writes one
// line of the launcher's own to standard error first, naming the display; the exit stays GDK's.
#include <gdk/gdk.h>

#include <string>
#include <string_view>

namespace brassmoor::shell {

// The line written when the connection to `display_name` is lost (with its newline).
std::string display_lost_line(std::string_view display_name);

// Watches the connection to `display` (X11 or Wayland) for the rest of the process. Call once,
// right after GTK opened the display.
void report_display_loss(GdkDisplay* display);

}  // namespace brassmoor::shell
