// Placeholder until the strict reader lands.
#include "installer/bundle_manifest.hpp"
namespace brassmoor {
Result<BundleManifest> read_bundle_manifest(std::string_view) { return fail("not built"); }
}  // namespace brassmoor
