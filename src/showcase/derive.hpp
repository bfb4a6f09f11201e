#pragma once
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "platform/process.hpp"
#include "showcase/scene_tool.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

// Runs the scene tool headless on a .qrn scene to export a GLB model and a thumbnail. The
// tool's run is bounded (scene_tool_run_limits): a tool past its time is ended with all it
// started and the call fails.
Result<ShowcaseAssets> derive_showcase_assets(const App& app, std::string_view qrn_path,
                                              const RunLimits& limits = scene_tool_run_limits());

}  // namespace brassmoor
