/*
 * Answers the app service's queries from three strings fixed at construction: the package name,
 * its version formatted as semver text, and the configured identifier.
 */
#include "shell/services/app_service.hpp"

#include <array>

namespace brassmoor::shell {

// Delegates with arguments in the order name, version, identifier. Members are initialised by
// name, so their declaration order does not affect which string lands where.
AppService::AppService(const config::AppContext& context)
    : AppService(context.package.name, config::format_semver(context.package.version),
                 context.config.identity.identifier) {}

std::span<const ServiceCommand<AppService>> AppService::commands() {
  using Handler = CommandHandler<AppService, ServiceEnv>;
  using Self = AppService&;
  using Env = ServiceEnv&;
  using Args = ArgReader&;
  // Every handler answers at once from the members. version and shell_version both return
  // m_version, and supports_multiple_windows is the constant false. The table is static, so the
  // returned span stays valid after the call.
  static constexpr std::array table{
      ServiceCommand<AppService>{"version", Handler::at_once([](Self service, Env, Args) -> Result<Json> {
                                   return Json(service.m_version);
                                 })},
      ServiceCommand<AppService>{"shell_version", Handler::at_once([](Self service, Env, Args) -> Result<Json> {
                                   return Json(service.m_version);
                                 })},
      ServiceCommand<AppService>{"name", Handler::at_once([](Self service, Env, Args) -> Result<Json> {
                                   return Json(service.m_name);
                                 })},
      ServiceCommand<AppService>{"identifier", Handler::at_once([](Self service, Env, Args) -> Result<Json> {
                                   return Json(service.m_identifier);
                                 })},
      ServiceCommand<AppService>{"supports_multiple_windows",
                                 Handler::at_once([](Self, Env, Args) -> Result<Json> { return Json(false); })},
  };
  return table;
}

}  // namespace brassmoor::shell
