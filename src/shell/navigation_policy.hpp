#pragma once
// Keeps the web view on trusted pages. WebKit's script messages carry no frame, so a frame
// of another origin must never load in the first place: every navigation and new-window
// action, sub-frames included, is refused unless it goes to the application's origin (or
// the dev server in development builds). Services see each action first and may take it.
#include <memory>
#include <span>

#include "shell/origin.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

struct NavigationGuard {
  std::span<const std::unique_ptr<Service>> services;
  OriginPolicy origins;
};

// `guard` must outlive the view.
void guard_navigation(WebKitWebView* view, const NavigationGuard& guard);

}  // namespace brassmoor::shell
