#pragma once
// The install registry (installs.json): reading, writing and the locked updates of it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "tools/registry_lock.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// installs.json beyond this is refused as not readable (and kept as it is): 16 MiB holds some
// 130,000 records of the usual length, read and listed in about a third of a second.
inline constexpr std::uint64_t k_registry_max_bytes = 16ull * 1024 * 1024;

// Reads installs.json; a missing file gives the empty registry. Writers replace the file
// with one rename, so a reader that holds no lock still sees one whole file.
Result<InstallRegistry> load_registry(const App& app);

// Writes the whole file in its fixed layout through a temporary file that replaces it, so
// a crash or a full disk leaves the old file or the new one. Caller holds the lock.
Status save_registry(const App& app, const InstallRegistry& registry);

// The install command's read-modify-write: under the process's lock and the lock file
// installs.json.lock beside the registry, loads it, puts `record` under `slug`, saves it and
// answers the stored record as an InstalledTool.
Result<InstalledTool> record_install(const App& app, std::string_view slug, const RegistryRecord& record);

// The install command's rules held against a record read back: the name rule on slug and
// version, the manifest's entry rule on entry. Fails with
// "installs.json record {slug} is not valid: {reason}". The file itself is never changed.
Status check_registry_record(std::string_view slug, const RegistryRecord& record);

InstalledTool installed_tool_from_record(std::string_view slug, const RegistryRecord& record);

// Looks a tool up under the lock, checks its record and that its executable exists.
Result<ResolvedTool> resolve_installed_tool(const App& app, std::string_view slug);

// The IPC command: every record that passes check_registry_record, in slug byte order. Takes neither lock and waits for
// no writer; fails with k_registry_lock_poisoned once the mark is set.
Result<std::vector<InstalledTool>> list_installed_tools(const App& app);

}  // namespace brassmoor
