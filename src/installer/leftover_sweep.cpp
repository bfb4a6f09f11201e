#include "installer/leftover_sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_lock.hpp"
#include "common/file_io.hpp"
#include "common/name_rule.hpp"
#include "common/unique_fd.hpp"
#include "installer/extract.hpp"
#include "installer/install_tool.hpp"
#include "platform/folders.hpp"
#include "tools/registry.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

namespace {

// Everything below works on descriptors opened with O_NOFOLLOW, one folder at a time, so the
// sweep never enters a folder through a link, also when one is swapped in while it runs.
// std::filesystem walks by path and follows links above the last component: not usable here.

void say_left_alone(const fs::path& path) {
  std::fprintf(stderr, "brassmoor: start-up sweep left %s alone: it is a link\n", path.c_str());
}

// The folder at `path` (its last component not a link), or none; a link gets its line on stderr.
UniqueFd open_own_folder(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) say_left_alone(path);
  return fd;
}

UniqueFd open_folder_at(int parent, const std::string& name) {
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

enum class Kind { folder, file, link, other };

struct Entry {
  std::string name;
  Kind kind = Kind::other;
};

Kind kind_at(int parent, const std::string& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::other;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  if (S_ISREG(info.st_mode)) return Kind::file;
  if (S_ISLNK(info.st_mode)) return Kind::link;
  return Kind::other;
}

// The entries of an open folder; `folder` stays open and unmoved.
std::vector<Entry> entries_at(int folder) {
  std::vector<Entry> found;
  UniqueFd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.valid()) return found;
  DIR* listing = ::fdopendir(own.get());
  if (listing == nullptr) return found;
  own.release();  // the listing owns it now
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    Kind kind = Kind::other;
    switch (entry->d_type) {
      case DT_DIR:
        kind = Kind::folder;
        break;
      case DT_REG:
        kind = Kind::file;
        break;
      case DT_LNK:
        kind = Kind::link;
        break;
      default:
        kind = kind_at(folder, name);
    }
    found.push_back({name, kind});
  }
  ::closedir(listing);
  return found;
}

// Removes the folder `name` in `parent` with everything in it; links inside are removed as
// links, never followed. Failures are skipped over.
void remove_tree_at(int parent, const std::string& name, int depth = 0) {
  if (depth > 256) return;
  if (UniqueFd folder = open_folder_at(parent, name); folder.valid()) {
    for (const Entry& entry : entries_at(folder.get())) {
      if (entry.kind == Kind::folder) {
        remove_tree_at(folder.get(), entry.name, depth + 1);
      } else {
        (void)::unlinkat(folder.get(), entry.name.c_str(), 0);
      }
    }
  }
  (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

bool try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Work folders of our naming in `parent` go when nobody holds their lock.
void remove_unlocked_folders_at(int parent, std::string_view prefix) {
  for (const Entry& entry : entries_at(parent)) {
    if (entry.kind != Kind::folder || !entry.name.starts_with(prefix)) continue;
    UniqueFd folder = open_folder_at(parent, entry.name);
    if (folder.valid() && try_lock(folder.get())) remove_tree_at(parent, entry.name);
  }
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

bool is_unfinished_download(const std::string& name) {
  return name.starts_with(k_unfinished_download_prefix) && name.ends_with(".zip");
}

// Temporary files of our naming in `folder` go when nobody holds their lock.
void remove_unlocked_files_where(const fs::path& folder, bool (*ours)(const std::string&)) {
  const UniqueFd fd = open_own_folder(folder);
  if (!fd.valid()) return;
  for (const Entry& entry : entries_at(fd.get())) {
    if (entry.kind == Kind::file && ours(entry.name)) (void)remove_if_unlocked(folder / entry.name);
  }
}

// Version folders that carry the installer's mark: an install put them in place and never
// recorded them (or crashed between the record and removing the mark).
using Marked = std::map<std::string, std::vector<std::string>>;  // slug -> versions

// One tool folder, under its lock: work folders of a killed extraction go, marks without
// their folder go, and the marked version folders are noted for the second pass.
void sweep_tool_folder(int tools, const std::string& slug, Marked& marked) {
  const UniqueFd tool = open_folder_at(tools, slug);
  if (!tool.valid() || !try_lock(tool.get())) return;  // an install of this slug is running
  std::set<std::string> versions;
  std::vector<std::string> marks;
  for (const Entry& entry : entries_at(tool.get())) {
    if (entry.kind == Kind::folder && entry.name.starts_with(k_work_folder_prefix)) {
      remove_tree_at(tool.get(), entry.name);
    } else if (entry.kind == Kind::folder && validate_path_component(entry.name, k_label_tool_version)) {
      versions.insert(entry.name);
    } else if (entry.kind == Kind::file && entry.name.starts_with(k_unrecorded_mark_prefix)) {
      marks.push_back(entry.name.substr(k_unrecorded_mark_prefix.size()));
    }
  }
  for (const std::string& version : marks) {
    if (versions.contains(version)) {
      marked[slug].push_back(version);
    } else {
      (void)::unlinkat(tool.get(), (std::string(k_unrecorded_mark_prefix) + version).c_str(), 0);
    }
  }
}

// What installs.json lists, read once; none when it cannot be read (then nothing marked goes:
// a file the user is repairing is no reason to delete anything). A missing file lists nothing.
std::optional<InstallRegistry> read_listing(const App& app) {
  auto registry = load_registry(app);
  if (!registry) return std::nullopt;
  return std::move(registry).value();
}

bool is_listed(const InstallRegistry& registry, const std::string& slug, const std::string& version) {
  const auto record = registry.tools.find(slug);
  return record != registry.tools.end() && record->second.version == version;
}

// Second pass over the marked folders, each tool folder under its lock again: the mark is
// looked at afresh, since an install may have finished and removed it meanwhile.
void remove_unrecorded(int tools, const Marked& marked, const InstallRegistry& registry) {
  for (const auto& [slug, versions] : marked) {
    const UniqueFd tool = open_folder_at(tools, slug);
    if (!tool.valid() || !try_lock(tool.get())) continue;
    for (const std::string& version : versions) {
      const std::string mark = std::string(k_unrecorded_mark_prefix) + version;
      if (kind_at(tool.get(), mark) != Kind::file) continue;
      if (!is_listed(registry, slug, version) && kind_at(tool.get(), version) == Kind::folder) {
        remove_tree_at(tool.get(), version);
      }
      (void)::unlinkat(tool.get(), mark.c_str(), 0);
    }
  }
}

void sweep_tools(const App& app, const fs::path& tools_path) {
  const UniqueFd tools = open_own_folder(tools_path);
  if (!tools.valid()) return;
  Marked marked;
  for (const Entry& entry : entries_at(tools.get())) {
    if (entry.kind == Kind::link) {
      say_left_alone(tools_path / entry.name);
    } else if (entry.kind == Kind::folder && validate_path_component(entry.name, k_label_tool_slug)) {
      sweep_tool_folder(tools.get(), entry.name, marked);
    }
  }
  if (marked.empty()) return;
  if (const auto registry = read_listing(app)) remove_unrecorded(tools.get(), marked, *registry);
}

}  // namespace

void sweep_leftovers(const App& app) {
  if (auto data_dir = resolve_app_data_dir(app)) {
    remove_unlocked_files_where(*data_dir / "downloads", is_unfinished_download);
    sweep_tools(app, *data_dir / "tools");
  }
  if (auto cache_dir = resolve_app_cache_dir(app)) {
    remove_unlocked_files_where(*cache_dir / k_showcase_downloads_folder, is_unique_temp_name);
    remove_unlocked_files_where(*cache_dir, is_cache_temp_name);
    if (const UniqueFd derive = open_own_folder(*cache_dir / k_showcase_derive_folder); derive.valid()) {
      remove_unlocked_folders_at(derive.get(), k_derive_work_prefix);
    }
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
