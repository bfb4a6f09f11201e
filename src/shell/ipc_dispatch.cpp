/*
 * Routes one page call to whatever answers it. Callers not on a trusted origin are refused, plugin
 * commands pass the permission check and go to the named service, and anything else goes to the
 * test hook and then the backend. A name none of them claims is rejected as not found, and an
 * exception becomes a rejection.
 */
#include "shell/ipc_dispatch.hpp"

#include <exception>
#include <string>

namespace brassmoor::shell {

std::string command_not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string command_not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

namespace {

void dispatch_plugin(const DispatchRoutes& routes, IpcCall& call) {
  const std::string_view full = call.command;
  // Checked on the whole command before it is split, so a page without permission hears "not
  // allowed" even for a service that does not exist.
  if (routes.permissions == nullptr || !routes.permissions(full, routes.window_label)) {
    call.reply->reject(command_not_allowed_text(full));
    return;
  }
  std::string_view rest = full.substr(k_plugin_prefix.size());
  auto bar = rest.find('|');
  std::string_view service_name = rest.substr(0, bar);
  // For example, "plugin:fs|read" gives service "fs" and command "read"; with no bar the call is
  // rejected as not found.
  std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  Service* service = nullptr;
  for (const auto& candidate : routes.services) {
    // No break: when two services share a name, the last one listed handles the call.
    if (candidate->name() == service_name) service = candidate.get();
  }
  if (service == nullptr || bar == std::string_view::npos) {
    call.reply->reject(command_not_found_text(full));
    return;
  }
  Json args = call.args.is_null() ? Json::object() : std::move(call.args);
  if (!service->handle(command, std::move(args), call.reply, routes.env))
    call.reply->reject(command_not_found_text(full));
}

}  // namespace

void dispatch_ipc_call(const DispatchRoutes& routes, CallerOrigin origin, IpcCall call) {
  // Kept aside: the backend takes the call whole and, for a name it does not know, answers nothing.
  std::shared_ptr<ReplyHandle> reply = call.reply;
  // Copied because `call` is moved into the backend, and the not-found text still needs the name.
  const std::string command = call.command;
  try {
    if (origin != CallerOrigin::trusted) {
      reply->reject(command_not_allowed_text(command));
      return;
    }
    if (command.starts_with(k_plugin_prefix)) {
      dispatch_plugin(routes, call);
      return;
    }
    if (routes.test_commands && routes.test_commands(call)) return;
    if (!routes.backend || !routes.backend(std::move(call))) reply->reject(command_not_found_text(command));
  } catch (const std::exception& error) {
    // Nothing may escape into the main loop; the call still gets its (first) answer.
    reply->reject(std::string("internal error: ") + error.what());
  } catch (...) {
    reply->reject(std::string(k_unknown_failure_text));
  }
}

}  // namespace brassmoor::shell
