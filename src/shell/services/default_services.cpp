/*
 * Builds the built-in services in a fixed order. It derives the opener's and HTTP client's URL
 * scopes from the permission table and ties the window and web-view services to one window label.
 */
#include "shell/services/default_services.hpp"

#include <string>

#include "config/permissions/permission_table.hpp"
#include "shell/services/app_service.hpp"
#include "shell/services/dialog_service.hpp"
#include "shell/services/http_service.hpp"
#include "shell/services/opener_service.hpp"
#include "shell/services/path_service.hpp"
#include "shell/services/updater_service.hpp"
#include "shell/services/webview_service.hpp"
#include "shell/services/window_service.hpp"

namespace brassmoor::shell {
namespace {

// Copies the views into owned strings for the opener's constructor.
std::vector<std::string> texts(std::span<const std::string_view> items) { return {items.begin(), items.end()}; }

// The fetch command's scope as the table grants it to the window, with the http manifest's
// global scope, if it has one. A table that cannot be read admits nothing.
UrlScope http_scope(std::string_view window_label) {
  // Entries granted to the window come first, then the global ones, and both merge into one scope.
  // With no matching grant and no global scope, both lists stay empty.
  std::vector<std::string_view> allow, deny;
  if (const config::CommandGrant* grant = config::matching_grant("plugin:http|fetch", window_label)) {
    if (const config::ScopeEntries* scope = config::command_scope(grant->scope_id)) {
      allow.insert(allow.end(), scope->allow.begin(), scope->allow.end());
      deny.insert(deny.end(), scope->deny.begin(), scope->deny.end());
    }
  }
  if (const config::ScopeEntries* global = config::global_scope("http")) {
    allow.insert(allow.end(), global->allow.begin(), global->allow.end());
    deny.insert(deny.end(), global->deny.begin(), global->deny.end());
  }
  auto scope = UrlScope::from_patterns(allow, deny);
  // If the patterns fail to build a scope, a default-constructed UrlScope is returned instead of
  // an error.
  return scope ? std::move(scope).value() : UrlScope{};
}

}  // namespace

std::vector<std::unique_ptr<Service>> make_default_services(const config::AppContext& context) {
  // This is the label of the first configured window, or "main" when none is configured. For
  // example, windows [settings, main] yield "settings" for the HTTP scope, window and web-view
  // services.
  const std::string label = context.config.windows.empty() ? std::string("main") : context.config.windows.front().label;
  // Without a global opener scope, the opener gets empty allow and deny lists.
  const config::ScopeEntries* opener_scope = config::global_scope("opener");

  std::vector<std::unique_ptr<Service>> services;
  services.push_back(
      std::make_unique<OpenerService>(opener_scope ? texts(opener_scope->allow) : std::vector<std::string>{},
                                      opener_scope ? texts(opener_scope->deny) : std::vector<std::string>{}));
  services.push_back(std::make_unique<HttpService>(http_scope(label)));
  services.push_back(std::make_unique<DialogService>());
  services.push_back(
      std::make_unique<UpdaterService>(context.config.updater, context.package.version, release_fetch_options()));
  services.push_back(std::make_unique<AppService>(context));
  services.push_back(std::make_unique<PathService>(App{}));
  services.push_back(std::make_unique<WindowService>(label));
  services.push_back(std::make_unique<WebviewService>(label));
  return services;
}

}  // namespace brassmoor::shell
