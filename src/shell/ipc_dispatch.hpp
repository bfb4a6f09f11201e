#pragma once
// Where one call from the page goes: refused when its page is not on a trusted origin;
// `plugin:<service>|<command>` through the permission table to the named service; anything
// else to the test-build commands (when present) and then the backend's dispatcher.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "config/app_context.hpp"
#include "ipc/ipc.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

inline constexpr std::string_view k_plugin_prefix = "plugin:";

std::string command_not_found_text(std::string_view command);
std::string command_not_allowed_text(std::string_view command);

enum class CallerOrigin { trusted, untrusted };

// Handles a name or returns false without answering.
using CommandHook = std::function<bool(IpcCall& call)>;

struct DispatchRoutes {
  std::string_view window_label;
  config::PermissionCheck permissions;
  std::span<const std::unique_ptr<Service>> services;
  ServiceEnv& env;
  CommandHook test_commands;                  // empty except in the automation build
  std::function<bool(IpcCall call)> backend;  // invoke_handler over the process's CommandHost
};

// Answers `call` exactly once (directly, or through whoever it hands the call to).
void dispatch_ipc_call(const DispatchRoutes& routes, CallerOrigin origin, IpcCall call);

}  // namespace brassmoor::shell
