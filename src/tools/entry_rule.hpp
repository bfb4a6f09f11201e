#pragma once
// The manifest's `entry`: a path relative to the install folder, split the Windows way so a
// bundle made for either platform is judged alike.
#include <filesystem>
#include <string_view>

namespace brassmoor {

// Passes when not empty and every component ('/' and '\' both separate) is a plain name or
// "."; a leading separator, a drive prefix ("C:") or a ".." component fails.
bool passes_entry_rule(std::string_view entry);

// The install folder joined with `entry`, backslashes read as separators.
std::filesystem::path entry_path(const std::filesystem::path& install_dir, std::string_view entry);

}  // namespace brassmoor
