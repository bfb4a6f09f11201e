#pragma once
// The two per-user folders: the data folder (XDG_DATA_HOME, else ~/.local/share) and the
// cache folder (XDG_CACHE_HOME, else ~/.cache), each with the application identifier appended.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"

namespace brassmoor {

inline constexpr std::string_view k_unknown_path = "unknown path";

// The user's known folders without the identifier; "unknown path" when neither the XDG
// variable (absolute) nor HOME (absolute) gives one.
Result<std::filesystem::path> user_data_folder(const App& app);
Result<std::filesystem::path> user_cache_folder(const App& app);

// Data folder + identifier, or "no app data directory: {}". Creates nothing.
Result<std::filesystem::path> resolve_app_data_dir(const App& app);

// Cache folder + identifier, or "no app cache directory: {}". Creates nothing.
Result<std::filesystem::path> resolve_app_cache_dir(const App& app);

// resolve_app_data_dir + "installs.json". Creates nothing.
Result<std::filesystem::path> registry_path(const App& app);

// The cache folder's own subfolders, named once: the showcase commands write them and the
// start-up sweep clears what a crash left in them.
inline constexpr std::string_view k_showcase_downloads_folder = "showcase-downloads";
inline constexpr std::string_view k_showcase_derive_folder = "showcase-derive";
// Each derivation works in showcase-derive/.derive-XXXXXX, locked while it runs.
inline constexpr std::string_view k_derive_work_prefix = ".derive-";

// Makes the data and cache folders with every missing folder above them (~/.local,
// ~/.local/share, ~/.cache), each private (0700); folders that exist keep their modes. Run
// before the web view starts, whose processes would make the missing ones first. The
// first failure is answered; the commands make their folders themselves in any case.
Status make_user_folders(const App& app);

// Cache folder + identifier + name, created with every missing folder above it.
Result<std::filesystem::path> app_cache_subdir(const App& app, std::string_view name);

}  // namespace brassmoor
