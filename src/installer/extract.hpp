#pragma once
#include <filesystem>

#include "common/result.hpp"
#include "installer/bundle_manifest.hpp"

namespace brassmoor {

// Replaces `install_dir` with the bundle's entries, then reads and checks its manifest.json.
// The zip file is only read. Nothing is cleaned up on failure: the folder stays as far as
// extraction got.
Result<BundleManifest> extract_bundle(const std::filesystem::path& zip_path, const std::filesystem::path& install_dir);

}  // namespace brassmoor
