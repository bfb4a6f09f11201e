#pragma once
// Where a zip entry's stored name places it beneath the install folder. libzip hands names
// over as stored, "../" and all, so the check is ours.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// The entry's path relative to the install folder with "." and empty parts dropped and ".."
// resolved ('/' and '\' both separate). Empty for a name that denotes the folder itself.
// Fails for an absolute name, a drive prefix, or ".." that climbs above the folder.
Result<std::filesystem::path> zip_entry_relative_path(std::string_view name);

}  // namespace brassmoor
