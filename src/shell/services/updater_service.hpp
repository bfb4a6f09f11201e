#pragma once
// `plugin:updater|check` {} → null when the running version is current, else
// {version, currentVersion, date?, body?}. The check runs on a worker. Downloading and
// installing an update are not offered by this program: those commands answer not found.
#include "config/app_context.hpp"
#include "shell/service.hpp"
#include "shell/services/release_check.hpp"

namespace brassmoor::shell {

class UpdaterService final : public TableService<UpdaterService> {
 public:
  UpdaterService(config::UpdaterConfig updater, config::SemVer current, ReleaseFetchOptions options)
      : m_updater(std::move(updater)), m_current(std::move(current)), m_options(std::move(options)) {}

  std::string_view name() const override { return "updater"; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<UpdaterService>> commands();

 private:
  config::UpdaterConfig m_updater;
  config::SemVer m_current;
  ReleaseFetchOptions m_options;
};

// What the build trusts for the check beside the system store (nothing, outside test builds).
ReleaseFetchOptions release_fetch_options();

}  // namespace brassmoor::shell
