#include "shell/shell_services.hpp"

#if __has_include("shell/services/default_services.hpp")
#include "shell/services/default_services.hpp"
#define BRASSMOOR_HAVE_SERVICES 1
#endif

namespace brassmoor::shell {

std::vector<std::unique_ptr<Service>> make_shell_services(const config::AppContext& context) {
#ifdef BRASSMOOR_HAVE_SERVICES
  return make_default_services(context);
#else
  // Built without the services: no plugin command has anyone to answer it.
  (void)context;
  return {};
#endif
}

}  // namespace brassmoor::shell
