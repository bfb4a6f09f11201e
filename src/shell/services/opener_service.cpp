/*
 * Hands URLs to the system's default handler in two ways: the `open_url` command, once the
 * opener's allow and deny patterns admit the URL, and the navigation policy hook, which takes some
 * link clicks away from the web view. Both paths go through `launch_default_handler`, which starts
 * the launch asynchronously and carries the URI and callback in a heap `LaunchRequest` that
 * `on_launched` takes back when GIO reports. The command answers later with null or the failure
 * text, while a claimed click is ignored by WebKit and its outcome is dropped.
 */
#include "shell/services/opener_service.hpp"

#include <gtk/gtk.h>

#include <array>

#include "common/glib_handle.hpp"
#include "ipc/ipc_args.hpp"
#include "net/url.hpp"
#include "shell/services/url_scope.hpp"

namespace brassmoor::shell {
namespace {

// Held by the pending GIO launch from `launch_default_handler` until `on_launched`; the uri is
// kept only for the failure text.
struct LaunchRequest {
  std::string uri;
  std::function<void(Result<void>)> done;
};

// Ownership is taken back before anything else, so the request is freed on either branch.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchRequest> request(static_cast<LaunchRequest*>(data));
  GErrorSlot error;
  if (g_app_info_launch_default_for_uri_finish(result, error.out())) {
    request->done(ok());
  } else {
    request->done(fail("failed to open url " + request->uri + ": " + error.message()));
  }
}

// The launch's failure passes through as the command's error; success answers null.
Result<Json> null_answer(Status launched) {
  TRY_OK(launched);
  return Json(nullptr);
}

}  // namespace

// The checks run in order: only a primary-button link click qualifies, and Meta, Super or Alt held
// keeps it in the web view. A plain click on an https link in the same window returns false, while
// the same click with Shift held, or with target "_blank", returns true.
bool hands_link_to_system(const LinkClick& click) {
  if (!click.link_clicked || click.mouse_button != 1) return false;
  constexpr unsigned meta_or_alt = GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK;
  if ((click.modifiers & meta_or_alt) != 0) return false;
  // A URI without a scheme reads as "", which matches none of the four, so the click stays in the
  // web view.
  const std::string scheme = scheme_prefix(click.uri).value_or("");
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
  return click.new_window || (click.modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// With no default display the launch still goes ahead, only without a launch context.
void launch_default_handler(const std::string& uri, std::function<void(Result<void>)> done) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context;
  if (display != nullptr) context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  g_app_info_launch_default_for_uri_async(uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
                                          on_launched, new LaunchRequest{uri, std::move(done)});
}

// Only navigation and new-window decisions are examined, and a missing action, request or URI
// returns false so WebKit decides as usual.
bool OpenerService::claim_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (action == nullptr) return false;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return false;
  LinkClick click{
      .uri = uri,
      .link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .modifiers = webkit_navigation_action_get_modifiers(action),
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
  };
  if (!hands_link_to_system(click)) return false;
  // Nobody waits for a click's outcome: a handler that fails to start leaves the page as it is.
  launch_default_handler(uri, [](Result<void>) {});
  // Ignoring the decision keeps the web view from following or opening the link the handler now
  // has.
  webkit_policy_decision_ignore(decision);
  return true;
}

std::span<const ServiceCommand<OpenerService>> OpenerService::commands() {
  using Handler = CommandHandler<OpenerService, ServiceEnv>;
  static constexpr std::array table{
      ServiceCommand<OpenerService>{"open_url", Handler::answers_later([](OpenerService& s, ServiceEnv&,
                                                                          ArgReader& reader, Answer answer) -> Status {
                                      TRY(url, reader.text("url"));
                                      // The string_view lists borrow from the members for this one
                                      // check.
                                      std::vector<std::string_view> allow(s.m_allow.begin(), s.m_allow.end()),
                                          deny(s.m_deny.begin(), s.m_deny.end());
                                      if (!opener_scope_allows(allow, deny, url))
                                        return fail("Not allowed to open url " + url);
                                      // The command itself returns ok() at once; the copied
                                      // `answer` fires later from `on_launched`.
                                      launch_default_handler(url, [answer](Result<void> launched) {
                                        answer(null_answer(std::move(launched)));
                                      });
                                      return ok();
                                    })},
  };
  return table;
}

}  // namespace brassmoor::shell
