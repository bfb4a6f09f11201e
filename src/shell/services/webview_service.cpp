/*
 * Answers the web view's read-only queries from a static table of immediate handlers. The two
 * measuring queries first check the optional label argument against the service's label and need a
 * web view in the environment. They then multiply GTK's logical sizes by the widget's scale
 * factor, so the page receives physical pixels.
 */
#include "shell/services/webview_service.hpp"

#include <gtk/gtk.h>

#include <array>

#include "shell/services/window_service.hpp"

namespace brassmoor::shell {

namespace {

// The web view the call's label names, or the refusal.
Result<GtkWidget*> named_view(std::string_view label, ServiceEnv& env, ArgReader& args) {
  TRY_OK(check_window_label(args, label));
  // The label is checked before the view, so a wrong label is refused even when there is no web
  // view.
  if (env.web_view == nullptr) return fail("webview not found: " + std::string(label));
  return GTK_WIDGET(env.web_view);
}

}  // namespace

std::span<const ServiceCommand<WebviewService>> WebviewService::commands() {
  using Handler = CommandHandler<WebviewService, ServiceEnv>;
  using Row = ServiceCommand<WebviewService>;
  using Self = WebviewService&;
  using Env = ServiceEnv&;
  using Args = ArgReader&;
  static constexpr std::array table{
      Row{"get_all_webviews", Handler::at_once([](Self service, Env, Args) -> Result<Json> {
            // There is one entry, and the web view carries its window's label, so both fields hold
            // m_label.
            return Json::array({Json{{"label", service.m_label}, {"windowLabel", service.m_label}}});
          })},
      Row{"webview_position", Handler::at_once([](Self service, Env env, Args args) -> Result<Json> {
            TRY(view, named_view(service.m_label, env, args));
            const int scale = gtk_widget_get_scale_factor(view);
            int x = 0, y = 0;
            GtkWidget* top = gtk_widget_get_toplevel(view);
            // Gives the offset of the view's origin inside its top-level window; when the view has
            // no other top-level, the position stays 0, 0. At scale 2 an offset of 10, 40 is
            // answered as 20, 80.
            if (top != nullptr && top != view) gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y);
            return Json{{"x", x * scale}, {"y", y * scale}};
          })},
      Row{"webview_size", Handler::at_once([](Self service, Env env, Args args) -> Result<Json> {
            TRY(view, named_view(service.m_label, env, args));
            const int scale = gtk_widget_get_scale_factor(view);
            GtkAllocation allocation;
            // The allocation is the size GTK gave the view, in logical pixels.
            gtk_widget_get_allocation(view, &allocation);
            return Json{{"width", allocation.width * scale}, {"height", allocation.height * scale}};
          })},
  };
  return table;
}

}  // namespace brassmoor::shell
