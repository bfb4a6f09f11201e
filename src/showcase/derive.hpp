#pragma once
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

// Runs the scene tool headless on a .qrn scene to export a GLB model and a thumbnail.
Result<ShowcaseAssets> derive_showcase_assets(const App& app, std::string_view qrn_path);

}  // namespace brassmoor
