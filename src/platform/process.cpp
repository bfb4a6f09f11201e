// Placeholder until the process module lands.
#include "platform/process.hpp"
namespace brassmoor {
Result<ProcessOutcome> run_to_completion(const std::filesystem::path&, const std::vector<std::string>&,
                                         const std::filesystem::path&) {
  return fail("not built");
}
Result<pid_t> spawn_detached(const DetachedSpawn&) { return fail("not built"); }
}  // namespace brassmoor
