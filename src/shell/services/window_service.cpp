#include "shell/services/window_service.hpp"

#include <gtk/gtk.h>

#include "shell/services/service_args.hpp"

namespace brassmoor::shell {
namespace {

Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

Json monitors_json(GdkDisplay* display) {
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return out;
}

bool prefers_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  bool dark_theme = theme != nullptr && g_str_has_suffix(theme, "-dark");
  g_free(theme);
  return dark || dark_theme;
}

}  // namespace

Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{
      {"name", model != nullptr ? Json(model) : Json(nullptr)},
      {"position", position_json(geometry.x * scale, geometry.y * scale)},
      {"size", size_json(geometry.width * scale, geometry.height * scale)},
      {"workArea",
       {{"position", position_json(work.x * scale, work.y * scale)}, {"size", size_json(work.width * scale, work.height * scale)}}},
      {"scaleFactor", scale},
  };
}

Status check_window_label(std::string_view command, const Json& args, std::string_view label) {
  ServiceArgs reader(command, args);
  TRY(given, reader.optional_text("label"));
  if (given && *given != label) return fail("window not found: " + *given);
  return ok();
}

std::optional<Result<Json>> WindowService::answer(std::string_view command, const Json& args, GtkWindow* window) const {
  using Answer = Result<Json>;
  static constexpr std::string_view queries[] = {
      "get_all_windows", "scale_factor",   "inner_position",  "outer_position",   "inner_size",        "outer_size",
      "is_fullscreen",   "is_minimized",   "is_maximized",    "is_focused",       "is_decorated",      "is_resizable",
      "is_maximizable",  "is_minimizable", "is_closable",     "is_visible",       "is_enabled",        "title",
      "theme",           "is_always_on_top", "current_monitor", "primary_monitor", "available_monitors",
      "monitor_from_point", "cursor_position",
  };
  if (std::find(std::begin(queries), std::end(queries), command) == std::end(queries)) return std::nullopt;
  if (command == "get_all_windows") return Answer(Json::array({m_label}));
  Status label = check_window_label(command, args, m_label);
  if (!label) return Answer(fail(std::move(label).error()));
  if (window == nullptr) return Answer(fail("window not found: " + m_label));

  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  const GdkWindowState state = window_state(window);

  if (command == "scale_factor") return Answer(Json(static_cast<double>(scale)));
  if (command == "inner_position") {
    int x = 0, y = 0;
    if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
    return Answer(position_json(x * scale, y * scale));
  }
  if (command == "outer_position" || command == "outer_size") {
    GdkRectangle frame{0, 0, 0, 0};
    if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
    if (command == "outer_position") return Answer(position_json(frame.x * scale, frame.y * scale));
    return Answer(size_json(frame.width * scale, frame.height * scale));
  }
  if (command == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return Answer(size_json(width * scale, height * scale));
  }
  if (command == "is_fullscreen") return Answer(Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
  if (command == "is_minimized") return Answer(Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
  if (command == "is_maximized") return Answer(Json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0));
  if (command == "is_focused") return Answer(Json(gtk_window_is_active(window) == TRUE));
  if (command == "is_decorated") return Answer(Json(gtk_window_get_decorated(window) == TRUE));
  // GTK has one switch for resizing and maximizing; minimizing is the window manager's.
  if (command == "is_resizable" || command == "is_maximizable") return Answer(Json(gtk_window_get_resizable(window) == TRUE));
  if (command == "is_minimizable") return Answer(Json(gtk_window_get_decorated(window) == TRUE));
  if (command == "is_closable") return Answer(Json(gtk_window_get_deletable(window) == TRUE));
  if (command == "is_visible") return Answer(Json(gtk_widget_get_visible(widget) == TRUE));
  if (command == "is_enabled") return Answer(Json(gtk_widget_get_sensitive(widget) == TRUE));
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return Answer(Json(title != nullptr ? title : ""));
  }
  if (command == "theme") return Answer(Json(prefers_dark(widget) ? "dark" : "light"));
  if (command == "is_always_on_top") return Answer(Json((state & GDK_WINDOW_STATE_ABOVE) != 0));
  if (command == "current_monitor") {
    return Answer(gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr));
  }
  if (command == "primary_monitor") return Answer(monitor_json(gdk_display_get_primary_monitor(display)));
  if (command == "available_monitors") return Answer(monitors_json(display));
  if (command == "monitor_from_point") {
    ServiceArgs reader(command, args);
    const Json* x = reader.find("x");
    const Json* y = reader.find("y");
    if (x == nullptr) return Answer(reader.missing("x"));
    if (!x->is_number()) return Answer(reader.wrong_type("x", *x, "a number"));
    if (y == nullptr) return Answer(reader.missing("y"));
    if (!y->is_number()) return Answer(reader.wrong_type("y", *y, "a number"));
    // The page speaks physical pixels; GDK's monitor layout is logical.
    int lx = static_cast<int>(x->get<double>() / scale), ly = static_cast<int>(y->get<double>() / scale);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      if (lx >= geometry.x && lx < geometry.x + geometry.width && ly >= geometry.y && ly < geometry.y + geometry.height)
        return Answer(monitor_json(monitor));
    }
    return Answer(Json(nullptr));
  }
  // cursor_position
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  return Answer(position_json(x * scale, y * scale));
}

bool WindowService::handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply,
                           ServiceEnv& env) {
  auto result = answer(command, args, env.window);
  if (!result) return false;
  settle(*reply, std::move(*result));
  return true;
}

}  // namespace brassmoor::shell
