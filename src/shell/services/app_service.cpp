#include "shell/services/app_service.hpp"

namespace brassmoor::shell {

AppService::AppService(const config::AppContext& context)
    : AppService(context.package.name, config::format_semver(context.package.version),
                 context.config.identity.identifier) {}

bool AppService::handle(std::string_view command, const Json&, std::shared_ptr<ReplyHandle> reply, ServiceEnv&) {
  if (command == "version" || command == "shell_version") {
    reply->resolve(m_version);
  } else if (command == "name") {
    reply->resolve(m_name);
  } else if (command == "identifier") {
    reply->resolve(m_identifier);
  } else if (command == "supports_multiple_windows") {
    reply->resolve(false);
  } else {
    return false;
  }
  return true;
}

}  // namespace brassmoor::shell
