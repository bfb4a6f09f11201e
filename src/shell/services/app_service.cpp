#include "shell/services/app_service.hpp"

#include <array>

namespace brassmoor::shell {

AppService::AppService(const config::AppContext& context)
    : AppService(context.package.name, config::format_semver(context.package.version),
                 context.config.identity.identifier) {}

std::span<const ServiceCommand<AppService>> AppService::commands() {
  using Handler = CommandHandler<AppService, ServiceEnv>;
  using S = AppService&;
  using E = ServiceEnv&;
  using A = ArgReader&;
  static constexpr std::array table{
      ServiceCommand<AppService>{"version",
                                 Handler::at_once([](S s, E, A) -> Result<Json> { return Json(s.m_version); })},
      ServiceCommand<AppService>{"shell_version",
                                 Handler::at_once([](S s, E, A) -> Result<Json> { return Json(s.m_version); })},
      ServiceCommand<AppService>{"name", Handler::at_once([](S s, E, A) -> Result<Json> { return Json(s.m_name); })},
      ServiceCommand<AppService>{"identifier",
                                 Handler::at_once([](S s, E, A) -> Result<Json> { return Json(s.m_identifier); })},
      ServiceCommand<AppService>{"supports_multiple_windows",
                                 Handler::at_once([](S, E, A) -> Result<Json> { return Json(false); })},
  };
  return table;
}

}  // namespace brassmoor::shell
