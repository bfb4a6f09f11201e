// Placeholder until derivation lands.
#include "showcase/derive.hpp"
namespace brassmoor {
Result<ShowcaseAssets> derive_showcase_assets(const App&, std::string_view) { return fail("not built"); }
}  // namespace brassmoor
