// Placeholder until the installer lands.
#include "installer/install_tool.hpp"
namespace brassmoor {
Result<InstalledTool> install_tool(const App&, const std::string&, const std::string&, const std::string&,
                                   const std::string&, ProgressChannel&) {
  return fail("not built");
}
}  // namespace brassmoor
