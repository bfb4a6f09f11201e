// Placeholder until the strict reader lands.
#include "tools/registry_json.hpp"
namespace brassmoor {
Result<InstallRegistry> parse_registry_json(std::string_view) { return fail("not built"); }
std::string format_registry_json(const InstallRegistry&) { return {}; }
}  // namespace brassmoor
