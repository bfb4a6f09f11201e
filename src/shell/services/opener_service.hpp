#pragma once
// `plugin:opener|open_url` {url} hands a URL within the opener's scope to the system's
// default handler. Besides, some link clicks in the web view go to the system handler
// instead of being followed (see `hands_link_to_system`).
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

struct LinkClick {
  std::string_view uri;
  bool link_clicked = false;  // a click on a link, not a script's navigation or a form
  unsigned mouse_button = 0;  // 1: primary
  unsigned modifiers = 0;     // GdkModifierType bits held during the click
  bool new_window = false;    // the link opens in a new window (target "_blank")
};

// A primary-button click on an http, https, mailto or tel link, with neither Meta nor Alt
// held, that opens in a new window or is made with Ctrl or Shift held.
bool hands_link_to_system(const LinkClick& click);

class OpenerService final : public TableService<OpenerService> {
 public:
  OpenerService(std::vector<std::string> allow, std::vector<std::string> deny)
      : m_allow(std::move(allow)), m_deny(std::move(deny)) {}

  std::string_view name() const override { return "opener"; }
  bool claim_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) override;
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<OpenerService>> commands();

 private:
  std::vector<std::string> m_allow;  // glob patterns of the opener's global scope
  std::vector<std::string> m_deny;
};

// Starts the system's default handler for `uri`; `done` gets null or the failure text.
void launch_default_handler(const std::string& uri, std::function<void(Result<void>)> done);

}  // namespace brassmoor::shell
