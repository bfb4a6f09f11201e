#pragma once
// What the window does when the web process behind its page dies (killed, or crashed by a
// WebKit fault): one line on standard error, and the application page loaded again in a new
// web process. A page that dies again within a short time is not reloaded once more; the
// window shows a plain native message instead of a blank view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>

#include "common/glib_handle.hpp"
#include "shell/page_link.hpp"

namespace brassmoor::shell {

// A second end of the page sooner than this after the first one stops the reloading.
inline constexpr std::chrono::seconds k_crash_loop_window{15};

inline constexpr std::string_view k_page_lost_text =
    "The launcher's page stopped working twice in a row and was not loaded again.\n"
    "Close this window and start Brassmoor Launcher again.";

struct WebProcessWatch {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  PageLink* link = nullptr;
  std::string start_uri;
  // Filled in while it runs.
  std::chrono::steady_clock::time_point last_end{};
  bool ended_before = false;
  bool given_up = false;
  bool closing = false;
  // The view once it has left the window for the message: kept alive for as long as the
  // watch, since the IPC endpoint and the page link still point at it.
  GObjectPtr<WebKitWebView> view_off_window;
};

// The reason as the one line tells it.
std::string_view web_process_end_reason(WebKitWebProcessTerminationReason reason);

// Connects the handlers; `watch` must outlive the window.
void watch_web_process(WebProcessWatch& watch);

}  // namespace brassmoor::shell
