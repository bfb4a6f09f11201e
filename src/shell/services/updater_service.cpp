#include "shell/services/updater_service.hpp"

namespace brassmoor::shell {

ReleaseFetchOptions release_fetch_options() {
#ifdef BRASSMOOR_TEST_CA_FILE
  // Automation builds only: the end-to-end suite's own CA, for its local release endpoint.
  return ReleaseFetchOptions{.extra_ca_file = BRASSMOOR_TEST_CA_FILE};
#else
  return {};
#endif
}

bool UpdaterService::handle(std::string_view command, const Json&, std::shared_ptr<ReplyHandle> reply,
                            ServiceEnv& env) {
  if (command != "check") return false;
  env.tasks.spawn([updater = m_updater, current = m_current, options = m_options, reply] {
    settle(*reply, check_for_update(updater, current, options));
  });
  return true;
}

}  // namespace brassmoor::shell
