#include "tools/registry.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/durable_file.hpp"
#include "common/file_lock.hpp"
#include "common/file_io.hpp"
#include "common/name_rule.hpp"
#include "common/one_line_text.hpp"
#include "platform/folders.hpp"
#include "tools/entry_rule.hpp"
#include "tools/registry_json.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

InstallRegistryLock& install_registry_lock() {
  static InstallRegistryLock lock;
  return lock;
}

Result<InstallRegistry> load_registry(const App& app) {
  TRY(path, registry_path(app));
  // The listing runs on the window's thread: what it reads is bounded, and read in one pass.
  std::error_code ec;
  if (const auto size = fs::file_size(path, ec); !ec && size > k_registry_max_bytes) {
    return fail("installs.json is not readable: the file is " + std::to_string(size) + " bytes, more than the " +
                std::to_string(k_registry_max_bytes) + " a registry may take");
  }
  TRY(text, read_utf8_file_if_exists(path));
  if (!text.has_value()) return InstallRegistry{};
  auto registry = parse_registry_json(*text);
  if (!registry) return fail("installs.json is not readable: " + registry.error());
  return registry;
}

Status save_registry(const App& app, const InstallRegistry& registry) {
  TRY(path, registry_path(app));
  TRY_OK(create_folders(path.parent_path()));
  // Writers hold both locks, so one fixed temporary name serves; a crash leaves at most that
  // file, which the next save replaces.
  return replace_file_durably(path, path.string() + ".tmp", format_registry_json(registry));
}

Result<InstalledTool> record_install(const App& app, std::string_view slug, const RegistryRecord& record) {
  return with_install_registry_lock([&]() -> Result<InstalledTool> {
    TRY(path, registry_path(app));
    TRY_OK(create_folders(path.parent_path()));
    // Another running launcher is kept out by the file lock, this process's threads by the
    // lock around it.
    TRY(file_lock, lock_file(path.string() + ".lock"));
    TRY(registry, load_registry(app));
    registry.tools.insert_or_assign(std::string(slug), record);
    TRY_OK(save_registry(app, registry));
    return installed_tool_from_record(slug, registry.tools.at(std::string(slug)));
  });
}

InstalledTool installed_tool_from_record(std::string_view slug, const RegistryRecord& record) {
  return {std::string(slug), record.version, record.entry, record.installed_at};
}

Status check_registry_record(std::string_view slug, const RegistryRecord& record) {
  const auto invalid = [&](const std::string& reason) {
    return fail("installs.json record " + escape_control_chars(slug) + " is not valid: " + reason);
  };
  if (auto checked = validate_path_component(slug, k_label_tool_slug); !checked) return invalid(checked.error());
  if (auto checked = validate_path_component(record.version, k_label_tool_version); !checked) {
    return invalid(checked.error());
  }
  // A NUL would cut the path short; such an entry names nothing inside the install folder.
  if (!passes_entry_rule(record.entry) || record.entry.find('\0') != std::string::npos) {
    return invalid("unsafe entry: " + escape_control_chars(record.entry));
  }
  return ok();
}

Result<ResolvedTool> resolve_installed_tool(const App& app, std::string_view slug) {
  TRY_OK(validate_path_component(slug, k_label_tool_slug));

  const auto find_record = [&]() -> Result<RegistryRecord> {
    TRY(registry, load_registry(app));
    auto found = registry.tools.find(std::string(slug));
    if (found == registry.tools.end()) return fail(std::string(slug) + " is not installed");
    // Checked as the installer checked it: a hand-edited record never points outside tools/.
    TRY_OK(check_registry_record(found->first, found->second));
    return found->second;
  };
  TRY(record, with_install_registry_lock(find_record));

  TRY(data_dir, resolve_app_data_dir(app));
  ResolvedTool tool;
  tool.install_dir = data_dir / "tools" / fs::path(slug) / fs::path(record.version);
  tool.executable = entry_path(tool.install_dir, record.entry);

  // A folder, a dangling link or a failure to look all count as missing files.
  std::error_code ec;
  if (!fs::is_regular_file(tool.executable, ec) || ec) {
    return fail(std::string(slug) + " " + record.version + " is registered but its files are missing; reinstall it");
  }
  return tool;
}

Result<std::vector<InstalledTool>> list_installed_tools(const App& app) {
  // Runs on the window's thread, so it waits for no writer: neither this process's lock (a
  // writer holds it across its fsync) nor the lock file (another launcher may hold it for
  // as long as it likes). A writer replaces installs.json with one rename, so a plain read
  // sees one whole file, the old or the new. The poisoned mark still ends the listing.
  if (install_registry_lock().poisoned.load()) return fail(std::string(k_registry_lock_poisoned));
  TRY(registry, load_registry(app));
  std::vector<InstalledTool> tools;
  tools.reserve(registry.tools.size());
  for (const auto& [slug, record] : registry.tools) {
    // A record the installer would not have written is left out; launching it names the fault.
    if (check_registry_record(slug, record)) tools.push_back(installed_tool_from_record(slug, record));
  }
  return tools;
}

}  // namespace brassmoor
