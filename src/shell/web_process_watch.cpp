#include "shell/web_process_watch.hpp"

#include <cstdio>

namespace brassmoor::shell {

namespace {

void show_page_lost(WebProcessWatch& watch) {
  watch.given_up = true;
  // The view only leaves the window: the window's reference goes, the watch's stays.
  watch.view_off_window = GObjectPtr<WebKitWebView>::share(watch.view);
  gtk_container_remove(GTK_CONTAINER(watch.window), GTK_WIDGET(watch.view));
  GtkWidget* label = gtk_label_new(std::string(k_page_lost_text).c_str());
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_set_name(label, "page-lost-message");
  gtk_container_add(GTK_CONTAINER(watch.window), label);
  gtk_widget_show(label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& watch = *static_cast<WebProcessWatch*>(data);
  if (watch.closing || watch.given_up) return;
  // Whatever the dead page was waiting for has nobody left to read it: its answers and
  // channel messages are dropped from here on, and the reload starts a page of its own.
  watch.link->next_page();

  const auto now = std::chrono::steady_clock::now();
  const bool again_soon = watch.ended_before && now - watch.last_end < k_crash_loop_window;
  watch.ended_before = true;
  watch.last_end = now;
  std::fprintf(stderr, "the web view's process ended (%s); %s\n", std::string(web_process_end_reason(reason)).c_str(),
               again_soon ? "it ended again soon after a reload, so the page is not loaded again"
                          : "loading the application page again");
  std::fflush(stderr);
  if (again_soon) {
    show_page_lost(watch);
    return;
  }
  webkit_web_view_load_uri(watch.view, watch.start_uri.c_str());
}

void on_window_destroy(GtkWidget*, gpointer data) { static_cast<WebProcessWatch*>(data)->closing = true; }

}  // namespace

std::string_view web_process_end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on request";
  }
  return "unknown reason";
}

void watch_web_process(WebProcessWatch& watch) {
  g_signal_connect(watch.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &watch);
  g_signal_connect(watch.window, "destroy", G_CALLBACK(on_window_destroy), &watch);
}

}  // namespace brassmoor::shell
