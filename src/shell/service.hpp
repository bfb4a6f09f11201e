#pragma once
// A built-in service of the shell, reached from the page as `plugin:<name>|<command>`.
// The shell checks the permission table before a call reaches a service.
#include <memory>
#include <string_view>

#include "common/json.hpp"
#include "ipc/ipc.hpp"

#include <webkit2/webkit2.h>

namespace brassmoor::shell {

// What a service may use of the running shell. Everything here lives as long as the process.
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

  // Called on the main thread for every navigation and new-window action of the web view,
  // before the shell applies its origin rule. A service that takes the action over (the
  // opener hands some link clicks to the system) decides it itself (use/ignore) and returns
  // true; the shell then leaves it alone.
  virtual bool claim_navigation(WebKitPolicyDecision*, WebKitPolicyDecisionType) { return false; }

  // Runs on the main thread. Answers `reply` exactly once (now or later from any thread) and
  // returns true, or returns false without answering when it has no such command.
  virtual bool handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply,
                      ServiceEnv& env) = 0;
};

}  // namespace brassmoor::shell
