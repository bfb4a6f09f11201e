// Placeholder until the registry lands.
#include "tools/registry.hpp"
namespace brassmoor {
InstallRegistryLock& install_registry_lock() {
  static InstallRegistryLock lock;
  return lock;
}
Result<InstallRegistry> load_registry(const App&) { return fail("not built"); }
Status save_registry(const App&, const InstallRegistry&) { return fail("not built"); }
InstalledTool installed_tool_from_record(std::string_view slug, const RegistryRecord& r) {
  return {std::string(slug), r.version, r.entry, r.installed_at};
}
Result<ResolvedTool> resolve_installed_tool(const App&, std::string_view) { return fail("not built"); }
Result<std::vector<InstalledTool>> list_installed_tools(const App&) { return fail("not built"); }
}  // namespace brassmoor
