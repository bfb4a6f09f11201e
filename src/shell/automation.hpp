#pragma once
// WebKit's WebDriver support, used only by the automation test build: a session started by
// WebKitWebDriver drives the existing "main" web view (created controlled-by-automation),
// with the same scheme, bridge and services as a user's window.
#include <webkit2/webkit2.h>

#include "config/app_context.hpp"

namespace brassmoor::shell {

struct AutomationTarget {
  WebKitWebView* view = nullptr;
  const config::PackageInfo* package = nullptr;
};

// `target` must outlive the context.
void accept_automation(WebKitWebContext* context, AutomationTarget& target);

}  // namespace brassmoor::shell
