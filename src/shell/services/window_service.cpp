#include "shell/services/window_service.hpp"

#include <gtk/gtk.h>

#include <array>

#include "common/glib_handle.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/ipc_args.hpp"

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
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_name, nullptr);
  const GCharPtr theme(theme_name);
  return dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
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
  ArgReader reader(command, args);
  TRY(given, reader.optional_text("label"));
  if (given && *given != label) return fail("window not found: " + *given);
  return ok();
}

namespace {

// What every query reads of the window, taken once per call.
struct WindowView {
  std::string_view label;
  GtkWindow* window = nullptr;
  GtkWidget* widget = nullptr;
  int scale = 1;
  GdkWindow* gdk = nullptr;
  GdkDisplay* display = nullptr;
  GdkWindowState state = static_cast<GdkWindowState>(0);
};

// get_all_windows answers before the label check and without a window; the rest need both.
enum class Needs { nothing, window };

struct WindowQuery {
  std::string_view name;
  Needs needs;
  Result<Json> (*body)(const WindowView&, const ArgReader&);
};

Json frame_extents(const WindowView& v, bool position) {
  GdkRectangle frame{0, 0, 0, 0};
  if (v.gdk != nullptr) gdk_window_get_frame_extents(v.gdk, &frame);
  return position ? position_json(frame.x * v.scale, frame.y * v.scale)
                  : size_json(frame.width * v.scale, frame.height * v.scale);
}

Json state_has(const WindowView& v, int flag) { return Json((v.state & flag) != 0); }

Result<Json> monitor_from_point(const WindowView& v, const ArgReader& reader) {
  const Json* x = reader.find("x");
  const Json* y = reader.find("y");
  if (x == nullptr) return reader.missing("x");
  if (!x->is_number()) return reader.wrong_type("x", *x, "a number");
  if (y == nullptr) return reader.missing("y");
  if (!y->is_number()) return reader.wrong_type("y", *y, "a number");
  // The page speaks physical pixels; GDK's monitor layout is logical.
  int lx = static_cast<int>(x->get<double>() / v.scale), ly = static_cast<int>(y->get<double>() / v.scale);
  for (int i = 0; i < gdk_display_get_n_monitors(v.display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(v.display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    if (lx >= geometry.x && lx < geometry.x + geometry.width && ly >= geometry.y && ly < geometry.y + geometry.height)
      return monitor_json(monitor);
  }
  return Json(nullptr);
}

Result<Json> cursor_position(const WindowView& v, const ArgReader&) {
  GdkSeat* seat = gdk_display_get_default_seat(v.display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * v.scale, y * v.scale);
}

using V = const WindowView&;
using A = const ArgReader&;

constexpr std::array k_window_queries{
    WindowQuery{"get_all_windows", Needs::nothing, [](V v, A) -> Result<Json> { return Json::array({v.label}); }},
    WindowQuery{"scale_factor", Needs::window, [](V v, A) -> Result<Json> { return Json(static_cast<double>(v.scale)); }},
    WindowQuery{"inner_position", Needs::window,
                [](V v, A) -> Result<Json> {
                  int x = 0, y = 0;
                  if (v.gdk != nullptr) gdk_window_get_origin(v.gdk, &x, &y);
                  return position_json(x * v.scale, y * v.scale);
                }},
    WindowQuery{"outer_position", Needs::window, [](V v, A) -> Result<Json> { return frame_extents(v, true); }},
    WindowQuery{"inner_size", Needs::window,
                [](V v, A) -> Result<Json> {
                  int width = 0, height = 0;
                  gtk_window_get_size(v.window, &width, &height);
                  return size_json(width * v.scale, height * v.scale);
                }},
    WindowQuery{"outer_size", Needs::window, [](V v, A) -> Result<Json> { return frame_extents(v, false); }},
    WindowQuery{"is_fullscreen", Needs::window, [](V v, A) -> Result<Json> { return state_has(v, GDK_WINDOW_STATE_FULLSCREEN); }},
    WindowQuery{"is_minimized", Needs::window, [](V v, A) -> Result<Json> { return state_has(v, GDK_WINDOW_STATE_ICONIFIED); }},
    WindowQuery{"is_maximized", Needs::window, [](V v, A) -> Result<Json> { return state_has(v, GDK_WINDOW_STATE_MAXIMIZED); }},
    WindowQuery{"is_focused", Needs::window, [](V v, A) -> Result<Json> { return Json(gtk_window_is_active(v.window) == TRUE); }},
    WindowQuery{"is_decorated", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_window_get_decorated(v.window) == TRUE); }},
    // GTK has one switch for resizing and maximizing; minimizing is the window manager's.
    WindowQuery{"is_resizable", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_window_get_resizable(v.window) == TRUE); }},
    WindowQuery{"is_maximizable", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_window_get_resizable(v.window) == TRUE); }},
    WindowQuery{"is_minimizable", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_window_get_decorated(v.window) == TRUE); }},
    WindowQuery{"is_closable", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_window_get_deletable(v.window) == TRUE); }},
    WindowQuery{"is_visible", Needs::window, [](V v, A) -> Result<Json> { return Json(gtk_widget_get_visible(v.widget) == TRUE); }},
    WindowQuery{"is_enabled", Needs::window,
                [](V v, A) -> Result<Json> { return Json(gtk_widget_get_sensitive(v.widget) == TRUE); }},
    WindowQuery{"title", Needs::window,
                [](V v, A) -> Result<Json> {
                  const char* title = gtk_window_get_title(v.window);
                  return Json(title != nullptr ? title : "");
                }},
    WindowQuery{"theme", Needs::window, [](V v, A) -> Result<Json> { return Json(prefers_dark(v.widget) ? "dark" : "light"); }},
    WindowQuery{"is_always_on_top", Needs::window, [](V v, A) -> Result<Json> { return state_has(v, GDK_WINDOW_STATE_ABOVE); }},
    WindowQuery{"current_monitor", Needs::window,
                [](V v, A) -> Result<Json> {
                  return v.gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(v.display, v.gdk)) : Json(nullptr);
                }},
    WindowQuery{"primary_monitor", Needs::window,
                [](V v, A) -> Result<Json> { return monitor_json(gdk_display_get_primary_monitor(v.display)); }},
    WindowQuery{"available_monitors", Needs::window, [](V v, A) -> Result<Json> { return monitors_json(v.display); }},
    WindowQuery{"monitor_from_point", Needs::window, monitor_from_point},
    WindowQuery{"cursor_position", Needs::window, cursor_position},
};

}  // namespace

std::optional<Result<Json>> WindowService::answer(std::string_view command, const Json& args, GtkWindow* window) const {
  using Answer = Result<Json>;
  const WindowQuery* query = find_command(k_window_queries, command);
  if (query == nullptr) return std::nullopt;
  const ArgReader reader(command, args);
  WindowView view{.label = m_label};
  if (query->needs == Needs::window) {
    TRY_OK(check_window_label(command, args, m_label));
    if (window == nullptr) return Answer(fail("window not found: " + m_label));
    view.window = window;
    view.widget = GTK_WIDGET(window);
    view.scale = gtk_widget_get_scale_factor(view.widget);
    view.gdk = gtk_widget_get_window(view.widget);
    view.display = gtk_widget_get_display(view.widget);
    view.state = window_state(window);
  }
  return query->body(view, reader);
}

bool WindowService::handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply,
                           ServiceEnv& env) {
  auto result = answer(command, args, env.window);
  if (!result) return false;
  settle(*reply, std::move(*result));
  return true;
}

}  // namespace brassmoor::shell
