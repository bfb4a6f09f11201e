#pragma once
// The shell's built-in services, in registration order: URL opener, HTTP client, file
// dialog, updater, then the application-information and query services.
#include <memory>
#include <vector>

#include "config/app_context.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

std::vector<std::unique_ptr<Service>> make_shell_services(const config::AppContext& context);

}  // namespace brassmoor::shell
