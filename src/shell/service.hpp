#pragma once
// A built-in service of the shell, reached from the page as `plugin:<name>|<command>`.
// The shell checks the permission table before a call reaches a service.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/ipc.hpp"

#include <webkit2/webkit2.h>

namespace brassmoor::shell {

// What a service may use of the running shell. Everything here outlives the services' calls
// and tasks: the shell drains its tasks before it frees any of it.
struct ServiceEnv {
  TaskRunner& tasks;            // blocking work goes here, never on the main thread
  GtkWindow* window = nullptr;  // the "main" window (parent of dialogs)
  WebKitWebView* web_view = nullptr;
};

class Service {
 public:
  virtual ~Service() = default;

  // The service part of `plugin:<name>|<command>`: "opener", "http", "dialog", "updater", "app"...
  virtual std::string_view name() const = 0;

  // Called once on the main thread after the window and web view exist, before the page loads
  // (the opener uses it to take over link clicks).
  virtual void attach(ServiceEnv&) {}

  // Called once on the main thread when the main loop has ended, before the shell waits for
  // the tasks still running: a service ends what would keep a task waiting (open fetches).
  virtual void detach() {}

  // Called on the main thread for every navigation and new-window action of the web view,
  // before the shell applies its origin rule. A service that takes the action over (the
  // opener hands some link clicks to the system) decides it itself (use/ignore) and returns
  // true; the shell then leaves it alone.
  virtual bool claim_navigation(WebKitPolicyDecision*, WebKitPolicyDecisionType) { return false; }

  // Runs on the main thread. Answers `reply` exactly once (now, later from any thread, or from
  // a task) and returns true, or returns false without answering when it has no such command.
  bool handle(std::string_view command, Json args, std::shared_ptr<ReplyHandle> reply, ServiceEnv& env) {
    return invoke(command, IpcCall{std::string(command), std::move(args), std::move(reply), nullptr}, env);
  }

 private:
  virtual bool invoke(std::string_view command, IpcCall call, ServiceEnv& env) = 0;
};

// A service's commands, as rows of its table: each handler gets the service and the env.
template <typename Self>
using ServiceCommand = CommandEntry<Self, ServiceEnv>;

// What every service derives from: its commands are the rows of `Self::commands()`, a table of
// `ServiceCommand<Self>`.
template <typename Self>
class TableService : public Service {
 private:
  bool invoke(std::string_view command, IpcCall call, ServiceEnv& env) final {
    const auto* entry = find_command(Self::commands(), command);
    if (entry == nullptr) return false;
    run_command(*entry, env.tasks, std::move(call), static_cast<Self&>(*this), env);
    return true;
  }
};

}  // namespace brassmoor::shell
