// Placeholder until the launcher lands.
#include "tools/launcher.hpp"
namespace brassmoor {
Status launch_tool(const App&, std::string_view, const std::optional<std::string>&) { return fail("not built"); }
}  // namespace brassmoor
