#pragma once
// A tool bundle's manifest.json: its record and the strict reader of it.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

struct BundleManifest {
  std::string name;
  std::string version;
  std::string entry;
};

// manifest.json as an object {name, version, entry} or an array of those three strings;
// the error is the JSON reader's message ending in " at line L column C".
Result<BundleManifest> read_bundle_manifest(std::string_view text);

}  // namespace brassmoor
