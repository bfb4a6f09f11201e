#pragma once
// `plugin:webview|…`: read-only questions about the one web view, in physical pixels.
//   get_all_webviews → [{label, windowLabel}]; webview_position {label?} → {x, y} within the
//   window; webview_size {label?} → {width, height}. internal_toggle_devtools answers not found.
#include <string>

#include "shell/service.hpp"

namespace brassmoor::shell {

class WebviewService final : public TableService<WebviewService> {
 public:
  explicit WebviewService(std::string label) : m_label(std::move(label)) {}

  std::string_view name() const override { return "webview"; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<WebviewService>> commands();

 private:
  std::string m_label;  // the web view shares its window's label
};

}  // namespace brassmoor::shell
