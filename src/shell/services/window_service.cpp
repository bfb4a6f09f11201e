/*
 * Answers the window service's read-only queries from GTK and GDK, and supplies monitor_json and
 * check_window_label to other services. Each query except get_all_windows goes through on_window.
 * There, named_window checks the call's optional label, then reads the window, its scale factor,
 * GDK window, display and state once into a WindowView for the query lambda. Sizes and positions
 * arrive in logical pixels and are multiplied by the scale factor, so the page receives physical
 * pixels. The table is a static array handed out as a span.
 */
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

// Before the window has a GdkWindow there is no state, so every is_* flag read from the state
// answers false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// Lists the monitors in display order, each as monitor_json describes it.
Json monitors_json(GdkDisplay* display) {
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return out;
}

bool prefers_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean dark = FALSE;
  gchar* theme_name = nullptr;
  // Dark when the application setting asks for it or the theme name ends in "-dark". g_object_get
  // returns a copy of a string property that the caller owns, so the name is held in a GCharPtr.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_name, nullptr);
  const GCharPtr theme(theme_name);
  return dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
}

}  // namespace

// Each monitor is scaled by its own factor, not the window's: a 1920 by 1080 geometry at factor 2
// is answered as 3840 by 2160. A null monitor answers JSON null, and a monitor with no model gets
// a null name.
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
       {{"position", position_json(work.x * scale, work.y * scale)},
        {"size", size_json(work.width * scale, work.height * scale)}}},
      {"scaleFactor", scale},
  };
}

// The label argument is optional. Without it the call addresses this window; with it the label
// must equal `label`, or the refusal names the given label. Any error from reading the label
// passes through unchanged.
Status check_window_label(ArgReader& reader, std::string_view label) {
  TRY(given, reader.optional_text("label"));
  if (given && *given != label) return fail("window not found: " + *given);
  return ok();
}

namespace {

// What every query reads of the window, taken once per call.
struct WindowView {
  // Filled by named_window. gdk stays null while the window has no GdkWindow, and state then stays
  // empty.
  std::string_view label;
  GtkWindow* window = nullptr;
  GtkWidget* widget = nullptr;
  int scale = 1;
  GdkWindow* gdk = nullptr;
  GdkDisplay* display = nullptr;
  GdkWindowState state = static_cast<GdkWindowState>(0);
};

// Frame extents include the window manager's decorations, unlike the inner position and size;
// without a GdkWindow they are zeros. `position` chooses whether the origin or the size of the
// rectangle is answered.
Json frame_extents(const WindowView& v, bool position) {
  GdkRectangle frame{0, 0, 0, 0};
  if (v.gdk != nullptr) gdk_window_get_frame_extents(v.gdk, &frame);
  return position ? position_json(frame.x * v.scale, frame.y * v.scale)
                  : size_json(frame.width * v.scale, frame.height * v.scale);
}

// Tests one GdkWindowState bit of the state read for this call.
Json state_has(const WindowView& v, int flag) { return Json((v.state & flag) != 0); }

// x and y are both required numbers and are checked in that order, so a call missing both reports
// x.
Result<Json> monitor_from_point(const WindowView& v, ArgReader& reader) {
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
    // Monitor rectangles are half-open, so a point on a right or bottom edge belongs to the
    // neighbouring monitor, if there is one. When no monitor contains the point, the answer is
    // null.
    if (lx >= geometry.x && lx < geometry.x + geometry.width && ly >= geometry.y && ly < geometry.y + geometry.height)
      return monitor_json(monitor);
  }
  return Json(nullptr);
}

Result<Json> cursor_position(const WindowView& v, ArgReader&) {
  // Without a seat or pointer the answer stays 0, 0. Otherwise the pointer's screen position, in
  // logical pixels, is scaled by the window's factor.
  GdkSeat* seat = gdk_display_get_default_seat(v.display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * v.scale, y * v.scale);
}

// The shapes of a query in the table below: the window it reads and the call's arguments.
using View = const WindowView&;
using Args = ArgReader&;
using Handler = CommandHandler<WindowService, ServiceEnv>;
using Row = ServiceCommand<WindowService>;

// The window the call's label names, read once for the query.
Result<WindowView> named_window(std::string_view label, GtkWindow* window, ArgReader& args) {
  // The label is checked before the window, so a wrong label is refused even when there is no
  // window.
  TRY_OK(check_window_label(args, label));
  if (window == nullptr) return fail("window not found: " + std::string(label));
  WindowView view{.label = label, .window = window, .widget = GTK_WIDGET(window)};
  view.scale = gtk_widget_get_scale_factor(view.widget);
  view.gdk = gtk_widget_get_window(view.widget);
  view.display = gtk_widget_get_display(view.widget);
  // Everything the queries read is captured here, once per call.
  view.state = window_state(window);
  return view;
}

// Every query but get_all_windows needs the window its label names.
template <auto Query>
Result<Json> on_window(WindowService& service, ServiceEnv& env, ArgReader& args) {
  // Query is passed as a template argument, so each table row gets its own handler that shares the
  // label and window checks.
  TRY(view, named_window(service.label(), env.window, args));
  return Query(view, args);
}

}  // namespace

std::span<const ServiceCommand<WindowService>> WindowService::commands() {
  static constexpr std::array table{
      Row{"get_all_windows", Handler::at_once([](WindowService& service, ServiceEnv&, Args) -> Result<Json> {
            // Lists this service's one window by its label, without checking the label argument or
            // whether the window exists.
            return Json::array({service.m_label});
          })},
      Row{"scale_factor",
          Handler::at_once(
              on_window<[](View view, Args) -> Result<Json> { return Json(static_cast<double>(view.scale)); }>)},
      Row{"inner_position", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            // gdk_window_get_origin gives the screen position of the client area, without
            // decorations; without a GdkWindow the answer stays 0, 0.
            int x = 0, y = 0;
            if (view.gdk != nullptr) gdk_window_get_origin(view.gdk, &x, &y);
            return position_json(x * view.scale, y * view.scale);
          }>)},
      Row{"outer_position",
          Handler::at_once(on_window<[](View view, Args) -> Result<Json> { return frame_extents(view, true); }>)},
      Row{"inner_size", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            int width = 0, height = 0;
            // gtk_window_get_size gives the client area's size in logical pixels.
            gtk_window_get_size(view.window, &width, &height);
            return size_json(width * view.scale, height * view.scale);
          }>)},
      Row{"outer_size",
          Handler::at_once(on_window<[](View view, Args) -> Result<Json> { return frame_extents(view, false); }>)},
      Row{"is_fullscreen",
          Handler::at_once(
              on_window<[](View view, Args) -> Result<Json> { return state_has(view, GDK_WINDOW_STATE_FULLSCREEN); }>)},
      Row{"is_minimized",
          Handler::at_once(
              on_window<[](View view, Args) -> Result<Json> { return state_has(view, GDK_WINDOW_STATE_ICONIFIED); }>)},
      Row{"is_maximized",
          Handler::at_once(
              on_window<[](View view, Args) -> Result<Json> { return state_has(view, GDK_WINDOW_STATE_MAXIMIZED); }>)},
      Row{"is_focused", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_window_is_active(view.window) == TRUE);
          }>)},
      Row{"is_decorated", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_window_get_decorated(view.window) == TRUE);
          }>)},
      // GTK has one switch for resizing and maximizing; minimizing is the window manager's.
      Row{"is_resizable", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_window_get_resizable(view.window) == TRUE);
          }>)},
      Row{"is_maximizable", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            // Answered from the resizable switch, as the note above explains.
            return Json(gtk_window_get_resizable(view.window) == TRUE);
          }>)},
      Row{"is_minimizable", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            // Answered from whether the window is decorated.
            return Json(gtk_window_get_decorated(view.window) == TRUE);
          }>)},
      Row{"is_closable", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_window_get_deletable(view.window) == TRUE);
          }>)},
      Row{"is_visible", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_widget_get_visible(view.widget) == TRUE);
          }>)},
      Row{"is_enabled", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(gtk_widget_get_sensitive(view.widget) == TRUE);
          }>)},
      Row{"title", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            const char* title = gtk_window_get_title(view.window);
            // A window without a title answers an empty text, never null.
            return Json(title != nullptr ? title : "");
          }>)},
      Row{"theme", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            return Json(prefers_dark(view.widget) ? "dark" : "light");
          }>)},
      Row{"is_always_on_top",
          Handler::at_once(
              on_window<[](View view, Args) -> Result<Json> { return state_has(view, GDK_WINDOW_STATE_ABOVE); }>)},
      Row{"current_monitor", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            // Without a GdkWindow there is no monitor to ask about, so the answer is null.
            return view.gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(view.display, view.gdk))
                                       : Json(nullptr);
          }>)},
      Row{"primary_monitor", Handler::at_once(on_window<[](View view, Args) -> Result<Json> {
            // GDK may report no primary monitor, and monitor_json answers that case as null.
            return monitor_json(gdk_display_get_primary_monitor(view.display));
          }>)},
      Row{"available_monitors",
          Handler::at_once(on_window<[](View view, Args) -> Result<Json> { return monitors_json(view.display); }>)},
      Row{"monitor_from_point", Handler::at_once(on_window<monitor_from_point>)},
      Row{"cursor_position", Handler::at_once(on_window<cursor_position>)},
  };
  return table;
}

}  // namespace brassmoor::shell
