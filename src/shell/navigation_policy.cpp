/*
 * Connects WebKit's decide-policy signal to a guard: each navigation or new-window action goes to
 * the services in order, and one that none takes is used only when its URI is trusted, else
 * ignored; other decision types fall back to WebKit.
 */
#include "shell/navigation_policy.hpp"

namespace brassmoor::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  const auto* guard = static_cast<const NavigationGuard*>(data);
  for (const auto& service : guard->services) {
    // The first service to claim the action ends the walk, so later services never see it.
    if (service->claim_navigation(decision, type)) return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  // A missing action, request or URI leaves `uri` null, and the action is ignored.
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && is_trusted_uri(uri, guard->origins)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view, const NavigationGuard& guard) {
  // The handler reads the guard through this pointer on every decision.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<NavigationGuard*>(&guard));
}

}  // namespace brassmoor::shell
