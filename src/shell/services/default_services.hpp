#pragma once
// The shell's built-in services in registration order: URL opener, HTTP client, file
// dialog, updater, then application information and the path, window and web-view queries.
#include <memory>
#include <vector>

#include "config/app_context.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

std::vector<std::unique_ptr<Service>> make_default_services(const config::AppContext& context);

}  // namespace brassmoor::shell
