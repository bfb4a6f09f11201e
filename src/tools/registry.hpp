#pragma once
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "tools/registry_lock.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// Reads installs.json; a missing file gives the empty registry. Caller holds the lock.
Result<InstallRegistry> load_registry(const App& app);

// Writes the whole file in place in its fixed layout. Caller holds the lock.
Status save_registry(const App& app, const InstallRegistry& registry);

InstalledTool installed_tool_from_record(std::string_view slug, const RegistryRecord& record);

// Looks a tool up under the lock and checks that its executable exists.
Result<ResolvedTool> resolve_installed_tool(const App& app, std::string_view slug);

// The IPC command: every record in slug byte order.
Result<std::vector<InstalledTool>> list_installed_tools(const App& app);

}  // namespace brassmoor
