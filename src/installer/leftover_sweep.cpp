#include "installer/leftover_sweep.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_lock.hpp"
#include "common/io_error.hpp"
#include "common/name_rule.hpp"
#include "installer/extract.hpp"
#include "installer/install_tool.hpp"
#include "platform/folders.hpp"
#include "tools/registry_json.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    found.push_back(it->path());
  }
  return found;
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ".<name>.XXXXXX": the temporary names of the showcase downloads and the cache files.
bool is_unique_temp_name(const std::string& name) {
  const auto last_dot = name.rfind('.');
  return name.size() > 8 && name.front() == '.' && last_dot != 0 && last_dot != std::string::npos &&
         name.size() - last_dot - 1 == 6;
}

// ".<key>.json.XXXXXX" only: the cache folder is shared with other writers.
bool is_cache_temp_name(const std::string& name) {
  if (!is_unique_temp_name(name)) return false;
  const std::string stem = name.substr(1, name.size() - 1 - 7);
  return stem.ends_with(".json") && validate_store_key(stem.substr(0, stem.size() - 5));
}

void remove_unlocked_where(const fs::path& folder, bool (*ours)(const std::string&)) {
  for (const fs::path& path : entries_of(folder)) {
    if (ours(path.filename().string())) (void)remove_if_unlocked(path);
  }
}

bool is_unfinished_download(const std::string& name) {
  return name.starts_with(k_unfinished_download_prefix) && name.ends_with(".zip");
}

// The registry's version for each slug, or none when installs.json cannot be read (or is
// missing: a lost registry is no reason to delete every installed tool).
struct Listed {
  bool known = false;
  InstallRegistry registry;
};

Listed read_listing(const App& app) {
  auto path = registry_path(app);
  if (!path) return {};
  auto text = read_utf8_file_if_exists(*path);
  if (!text || !text->has_value()) return {};
  auto registry = parse_registry_json(**text);
  if (!registry) return {};
  return {true, std::move(registry).value()};
}

void sweep_tool_folder(const App& app, const fs::path& tool_dir) {
  const std::string slug = tool_dir.filename().string();
  if (!validate_path_component(slug, k_label_tool_slug) || !is_folder(tool_dir)) return;
  auto lock = try_lock_folder(tool_dir);
  if (!lock || !lock->has_value()) return;  // an install of this slug is running
  remove_stale_work_folders(tool_dir);

  // Read under the slug's lock: an install records its version while holding it.
  const Listed listed = read_listing(app);
  if (!listed.known) return;
  const auto record = listed.registry.tools.find(slug);
  for (const fs::path& entry : entries_of(tool_dir)) {
    const std::string name = entry.filename().string();
    if (!validate_path_component(name, k_label_tool_version) || !is_folder(entry)) continue;
    if (record != listed.registry.tools.end() && record->second.version == name) continue;
    std::error_code ignored;
    fs::remove_all(entry, ignored);
  }
}

}  // namespace

void sweep_leftovers(const App& app) {
  if (auto data_dir = resolve_app_data_dir(app)) {
    remove_unlocked_where(*data_dir / "downloads", is_unfinished_download);
    for (const fs::path& tool_dir : entries_of(*data_dir / "tools")) sweep_tool_folder(app, tool_dir);
  }
  if (auto cache_dir = resolve_app_cache_dir(app)) {
    remove_unlocked_where(*cache_dir / "showcase-downloads", is_unique_temp_name);
    remove_unlocked_where(*cache_dir, is_cache_temp_name);
  }
}

void start_leftover_sweep(App app) {
  try {
    std::thread([app = std::move(app)] {
      // Behind everything the user is waiting for.
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
      sweep_leftovers(app);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the leftovers wait for the next start.
  }
}

}  // namespace brassmoor
