#include "shell/main_window.hpp"

#include "shell/app_scheme.hpp"
#include "common/glib_handle.hpp"

#include <string>

namespace brassmoor::shell {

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
  return made;
}

}  // namespace brassmoor::shell
