#pragma once
// Unpacking a tool bundle into its install folder, and the names of what an unfinished one leaves.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include <sys/types.h>

#include "common/disk_space.hpp"
#include "common/result.hpp"
#include "installer/bundle_manifest.hpp"

namespace brassmoor {

// Work folders are siblings of the install folder; a version never starts with a dot, so
// their names never meet one.
inline constexpr std::string_view k_work_folder_prefix = ".incoming-";

// While an install has put a version folder in place but not yet recorded it, the file
// tools/<slug>/.unrecorded-<version> says so; the start-up sweep removes only such folders.
inline constexpr std::string_view k_unrecorded_mark_prefix = ".unrecorded-";
std::filesystem::path unrecorded_mark_path(const std::filesystem::path& install_dir);

enum class UnrecordedMark { none, leave };

// to_disk: every unpacked file and folder and the mark reach the disk before the folder is
// moved into place, and the move before the answer. none only measures what that costs.
enum class Durability { to_disk, none };

// Folders a bundle implies or names get the usual modes of a program's folders; they lie
// inside the user's private data folder.
inline constexpr mode_t k_bundle_folder_mode = 0755;

struct ExtractOptions {
  // The file system that holds the tool folder; tests pass their own figures.
  std::function<Result<DiskSpace>(const std::filesystem::path&)> disk_space = disk_space_of;
  // leave: the mark is written before the folder is moved into place; the caller removes it
  // once the version is recorded.
  UnrecordedMark mark = UnrecordedMark::none;
  Durability durability = Durability::to_disk;
};

// Unpacks the bundle into a fresh work folder beside `install_dir`, reads and checks its
// manifest.json there, makes the manifest's entry executable, and only then puts the work
// folder in the place of `install_dir` (an old folder there is swapped out and removed). Before
// anything is written the entries' names are checked (no two on one path) and what they take
// (declared sizes in whole blocks, every entry at least one block and one inode) is held
// against the free space above the disk reserve and the free inodes; an entry that inflates
// beyond its declared size fails. On failure the work folder is removed and `install_dir` is untouched.
// The zip file is only read.
Result<BundleManifest> extract_bundle(const std::filesystem::path& zip_path, const std::filesystem::path& install_dir,
                                      const ExtractOptions& options = {});

// The same from an open zip file, read from its start; `zip_fd` stays the caller's.
Result<BundleManifest> extract_bundle_from(int zip_fd, const std::filesystem::path& install_dir,
                                           const ExtractOptions& options = {});

// Removes the work folders that a crashed extraction left in `tool_dir`; failures are ignored.
// The caller makes sure that no extraction into `tool_dir` is running.
void remove_stale_work_folders(const std::filesystem::path& tool_dir);

}  // namespace brassmoor
