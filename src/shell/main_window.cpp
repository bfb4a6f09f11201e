#include "shell/main_window.hpp"

#include "shell/app_scheme.hpp"
#include "common/glib_handle.hpp"
#include "common/start_up_trace.hpp"

#include <algorithm>
#include <string>

#ifdef BRASSMOOR_STARTUP_TRACE
#include <nlohmann/json.hpp>
#endif

namespace brassmoor::shell {

extern const char k_start_up_trace_js[];  // start_up_trace.js, embedded at build time

namespace {

using UserScriptPtr = CHandle<WebKitUserScript, webkit_user_script_unref>;

void set_icon(GtkWindow* window, const config::WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) return;
  // The pixels are static data of the program; the pixbuf only borrows them.
  auto pixbuf =
      GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                            icon.height, icon.width * 4, nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

void add_bridge_script(WebKitUserContentManager* content, const WebViewSetup& setup) {
  std::vector<const gchar*> allow;
  for (const auto& pattern : setup.bridge_allow_list) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  UserScriptPtr script(webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

void paint_ink_behind(GtkWindow* window, WebKitWebView* view) {
  GdkRGBA ink;
  gdk_rgba_parse(&ink, k_ink_colour);
  webkit_web_view_set_background_color(view, &ink);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  const std::string rule = std::string("window { background-color: ") + k_ink_colour + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The minimum is the web view's own size request: GTK adds whatever decorations it draws and
// tells the window manager or compositor the whole (WM_NORMAL_HINTS, xdg_toplevel's min
// size). A geometry hint on the window would count GTK's title bar and shadow inside it.
void set_minimum_size(WebKitWebView* view) {
  gtk_widget_set_size_request(GTK_WIDGET(view), k_min_window_width, k_min_window_height);
}

// The monitor a new window opens on: the primary one, else the first.
GdkMonitor* opening_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

// What GTK's own decorations add around the page inside the window's frame: its title bar
// (the shadow lies outside the frame). Nothing when the compositor or window manager draws
// them. Only known once the window is realized.
PageSize own_decorations(GtkWindow* window) {
  struct Walk {
    GtkWidget* content;
    int height;
  } walk{gtk_bin_get_child(GTK_BIN(window)), 0};
  gtk_container_forall(
      GTK_CONTAINER(window),
      +[](GtkWidget* child, gpointer data) {
        auto* walk = static_cast<Walk*>(data);
        if (child == walk->content || !gtk_widget_get_visible(child) || GTK_IS_POPOVER(child)) return;
        int minimum = 0;
        int natural = 0;
        gtk_widget_get_preferred_height(child, &minimum, &natural);
        walk->height += natural;
      },
      &walk);
  return {0, walk.height};
}

// The configured size, or what the monitor's work area leaves of it. Applies to the first
// show only: later resizes are the user's and nothing here undoes them.
void fit_first_size(GtkWindow* window, const config::WindowConfig& config) {
  PageSize size{config.width, config.height};
  GdkMonitor* monitor = opening_monitor(gtk_widget_get_display(GTK_WIDGET(window)));
  if (monitor != nullptr) {
    gtk_widget_realize(GTK_WIDGET(window));
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    size = first_page_size(size, {area.width, area.height}, own_decorations(window));
  }
  gtk_window_set_default_size(window, size.width, size.height);
}

#ifdef BRASSMOOR_STARTUP_TRACE
// The bench build's trace hooks: the window's and the load's milestones, and a message handler
// of its own through which the page reports its points ({name, at} as JSON text).
void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  const auto point = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  if (!point.is_object() || !point.value("name", nlohmann::json()).is_string() ||
      !point.value("at", nlohmann::json()).is_number())
    return;
  trace_page_point(point["name"].get<std::string>(), point["at"].get<double>());
}

void on_trace_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) trace_point("load started");
  else if (event == WEBKIT_LOAD_COMMITTED) trace_point("load committed");
  else if (event == WEBKIT_LOAD_FINISHED) trace_point("load finished");
}

void hook_start_up_trace(const MainWindow& made) {
  g_signal_connect(made.context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { trace_point("web process asked for"); }), nullptr);
  g_signal_connect(made.view, "load-changed", G_CALLBACK(on_trace_load), nullptr);
  g_signal_connect(made.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     trace_point("window mapped");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(made.content, "script-message-received::brassmoorTrace", G_CALLBACK(on_trace_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(made.content, "brassmoorTrace");
  UserScriptPtr script(webkit_user_script_new(k_start_up_trace_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(made.content, script.get());
}
#endif

}  // namespace

PageSize first_page_size(PageSize configured, PageSize work_area, PageSize decorations) {
  // A work area that reports nothing usable leaves the configured size.
  if (work_area.width <= 0 || work_area.height <= 0) return configured;
  return {std::max(k_min_window_width, std::min(configured.width, work_area.width - decorations.width)),
          std::max(k_min_window_height, std::min(configured.height, work_area.height - decorations.height))};
}

Result<MainWindow> create_main_window(const config::WindowConfig& window, const config::WindowIcon& icon,
                                      const WebViewSetup& setup) {
  if (setup.assets == nullptr) return fail("no asset source");
  MainWindow made;

  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      setup.profile ? webkit_website_data_manager_new("base-data-directory", setup.profile->data_dir.c_str(),
                                                      "base-cache-directory", setup.profile->cache_dir.c_str(), nullptr)
                    : webkit_website_data_manager_new_ephemeral());
  made.context = webkit_web_context_new_with_website_data_manager(data_manager.get());
  register_app_scheme(made.context, *setup.assets);
  if (setup.automation == Automation::allowed) webkit_web_context_set_automation_allowed(made.context, TRUE);

  made.content = webkit_user_content_manager_new();
  add_bridge_script(made.content, setup);

  made.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", made.context, "user-content-manager",
                                           made.content, "is-controlled-by-automation",
                                           setup.automation == Automation::allowed ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(made.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(made.window);
  gtk_window_set_title(gtk_window, window.title.c_str());
  gtk_window_set_role(gtk_window, window.label.c_str());
  set_icon(gtk_window, icon);
  set_minimum_size(made.view);
  paint_ink_behind(gtk_window, made.view);
  gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
  fit_first_size(gtk_window, window);
#ifdef BRASSMOOR_STARTUP_TRACE
  hook_start_up_trace(made);
#endif
  return made;
}

}  // namespace brassmoor::shell
