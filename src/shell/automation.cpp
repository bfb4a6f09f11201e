/*
 * Answers WebDriver sessions that WebKit starts on the context. Each session is given the
 * package's name and version as its application info, and when it asks for a web view it gets the
 * target's existing view. accept_automation only connects the signal; both handlers read the same
 * target when their signals fire.
 */
#include "shell/automation.hpp"

#include "common/c_handle.hpp"

namespace brassmoor::shell {

namespace {

using ApplicationInfoPtr = CHandle<WebKitApplicationInfo, webkit_application_info_unref>;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Every request returns the same view, so whatever the driver asks to create is that one view.
  return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  const ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), target->package->name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(target->package->version.major),
                                      static_cast<guint64>(target->package->version.minor),
                                      static_cast<guint64>(target->package->version.patch));
  // The session takes a reference of its own.
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), target);
}

}  // namespace

void accept_automation(WebKitWebContext* context, AutomationTarget& target) {
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &target);
}

}  // namespace brassmoor::shell
