#pragma once
// `plugin:window|…`: read-only questions about the one window. Sizes and positions are in
// physical pixels (logical × scale factor). Commands take an optional `label`; any label
// other than the window's own is refused.
//   get_all_windows, scale_factor, inner_position, outer_position, inner_size, outer_size,
//   is_fullscreen, is_minimized, is_maximized, is_focused, is_decorated, is_resizable,
//   is_maximizable, is_minimizable, is_closable, is_visible, is_enabled, title, theme,
//   is_always_on_top, current_monitor, primary_monitor, available_monitors,
//   monitor_from_point {x, y}, cursor_position
// activity_name, scene_identifier and internal_toggle_maximize answer not found.
#include <optional>
#include <string>

#include "common/result.hpp"
#include "ipc/ipc_args.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

class WindowService final : public TableService<WindowService> {
 public:
  explicit WindowService(std::string label) : m_label(std::move(label)) {}

  std::string_view name() const override { return "window"; }
  const std::string& label() const { return m_label; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<WindowService>> commands();

 private:
  std::string m_label;
};

// A monitor as the page sees it: {name, position, size, workArea: {position, size}, scaleFactor}.
Json monitor_json(GdkMonitor* monitor);

// Refuses a `label` argument that names another window.
Status check_window_label(ArgReader& args, std::string_view label);

}  // namespace brassmoor::shell
