#include "shell/services/webview_service.hpp"

#include <gtk/gtk.h>

#include "shell/services/window_service.hpp"

namespace brassmoor::shell {

bool WebviewService::handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply,
                            ServiceEnv& env) {
  if (command == "get_all_webviews") {
    reply->resolve(Json::array({Json{{"label", m_label}, {"windowLabel", m_label}}}));
    return true;
  }
  if (command != "webview_position" && command != "webview_size") return false;
  Status label = check_window_label(command, args, m_label);
  if (!label) {
    reply->reject(std::move(label).error());
    return true;
  }
  if (env.web_view == nullptr) {
    reply->reject("webview not found: " + m_label);
    return true;
  }
  GtkWidget* view = GTK_WIDGET(env.web_view);
  const int scale = gtk_widget_get_scale_factor(view);
  if (command == "webview_size") {
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    reply->resolve(Json{{"width", allocation.width * scale}, {"height", allocation.height * scale}});
    return true;
  }
  int x = 0, y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (top != nullptr && top != view) gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y);
  reply->resolve(Json{{"x", x * scale}, {"y", y * scale}});
  return true;
}

}  // namespace brassmoor::shell
