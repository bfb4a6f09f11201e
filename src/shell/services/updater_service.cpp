#include "shell/services/updater_service.hpp"

#include <array>

namespace brassmoor::shell {

ReleaseFetchOptions release_fetch_options() {
#ifdef BRASSMOOR_TEST_CA_FILE
  // Automation builds only: the end-to-end suite's own CA, for its local release endpoint.
  return ReleaseFetchOptions{.extra_ca_file = BRASSMOOR_TEST_CA_FILE};
#else
  return {};
#endif
}

std::span<const ServiceCommand<UpdaterService>> UpdaterService::commands() {
  using Handler = CommandHandler<UpdaterService, ServiceEnv>;
  static constexpr std::array table{
      ServiceCommand<UpdaterService>{"check", Handler::as_task([](UpdaterService& s, ServiceEnv&, ArgReader&) {
                                       return check_for_update(s.m_updater, s.m_current, s.m_options);
                                     })},
  };
  return table;
}

}  // namespace brassmoor::shell
