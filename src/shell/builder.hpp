#pragma once
// The application shell: services registered in order, the IPC command handler, a setup
// step, then `run` with the application context creates window "main", serves the front end
// into it and runs the GTK main loop on the calling (main) thread.
#include <functional>
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "config/app_context.hpp"
#include "ipc/ipc.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

// Services are made from the context once it exists, in the order their makers were added.
using ServiceMaker = std::function<std::vector<std::unique_ptr<Service>>(const config::AppContext&)>;
using InvokeHandler = bool (*)(const CommandHost& host, IpcCall call);
using SetupStep = std::function<Status()>;

class Builder {
 public:
  Builder& services(ServiceMaker make);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupStep step);

  // Returns when the application exits, or with the shell's error when it cannot start.
  Status run(config::AppContext context);

 private:
  std::vector<ServiceMaker> m_service_makers;
  InvokeHandler m_invoke_handler = nullptr;
  SetupStep m_setup;
};

}  // namespace brassmoor::shell
