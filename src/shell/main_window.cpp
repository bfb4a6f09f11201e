#include "shell/main_window.hpp"

#include "shell/app_scheme.hpp"
#include "common/glib_handle.hpp"
#include "common/start_up_trace.hpp"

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

void set_minimum_size(GtkWindow* window) {
  GdkGeometry hints{};
  hints.min_width = k_min_window_width;
  hints.min_height = k_min_window_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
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
  gtk_window_set_default_size(gtk_window, window.width, window.height);
  gtk_window_set_role(gtk_window, window.label.c_str());
  set_icon(gtk_window, icon);
  set_minimum_size(gtk_window);
  paint_ink_behind(gtk_window, made.view);
  gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
#ifdef BRASSMOOR_STARTUP_TRACE
  hook_start_up_trace(made);
#endif
  return made;
}

}  // namespace brassmoor::shell
