#pragma once
// A file on disk as an AssetFile: its path and size.
#include <filesystem>

#include "common/result.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

// The path as text and its size from metadata (links followed), or "cannot read {}: {}".
Result<AssetFile> asset_file_for_path(const std::filesystem::path& path);

// Metadata with links followed says a regular file; any error counts as no.
bool is_regular_file_followed(const std::filesystem::path& path);

}  // namespace brassmoor
