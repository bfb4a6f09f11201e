#pragma once
// `plugin:app|…`: what the page may ask about the application.
//   version → the package version ("0.1.9"); name → the product name; identifier;
//   shell_version → the version of this shell (it ships with the program, so the same);
//   supports_multiple_windows → false (the shell opens the one configured window).
// The other granted commands (bundle_type, register_listener, remove_listener) have no
// meaning here and answer not found.
#include <string>

#include "config/app_context.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

class AppService final : public TableService<AppService> {
 public:
  AppService(std::string name, std::string version, std::string identifier)
      : m_version(std::move(version)), m_name(std::move(name)), m_identifier(std::move(identifier)) {}
  explicit AppService(const config::AppContext& context);

  std::string_view name() const override { return "app"; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<AppService>> commands();

 private:
  std::string m_version;
  std::string m_name;
  std::string m_identifier;
};

}  // namespace brassmoor::shell
