#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.hpp"
#include "installer/bundle_manifest.hpp"

namespace brassmoor {

// Work folders are siblings of the install folder; a version never starts with a dot, so
// their names never meet one.
inline constexpr std::string_view k_work_folder_prefix = ".incoming-";

// Free bytes for an unprivileged writer on the file system that holds `folder` (statvfs).
Result<std::uint64_t> free_space_of(const std::filesystem::path& folder);

struct ExtractOptions {
  std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_space = free_space_of;
};

// Unpacks the bundle into a fresh work folder beside `install_dir`, reads and checks its
// manifest.json there, makes the manifest's entry executable, and only then puts the work
// folder in the place of `install_dir` (an old folder there is swapped out and removed). Before
// anything is written the entries' names are checked (no two on one path) and the sum of
// their declared sizes is held against the free space; an entry that inflates beyond its
// declared size fails. On failure the work folder is removed and `install_dir` is untouched.
// The zip file is only read.
Result<BundleManifest> extract_bundle(const std::filesystem::path& zip_path, const std::filesystem::path& install_dir,
                                      const ExtractOptions& options = {});

// Removes the work folders that a crashed extraction left in `tool_dir`; failures are ignored.
// The caller makes sure that no extraction into `tool_dir` is running.
void remove_stale_work_folders(const std::filesystem::path& tool_dir);

}  // namespace brassmoor
