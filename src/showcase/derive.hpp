#pragma once
// Deriving a showcase model and thumbnail from a scene with the scene tool.
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "platform/process.hpp"
#include "showcase/scene_tool.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

// Each run works in a folder of its own, showcase-derive/.derive-XXXXXX, locked while the
// run lasts and removed when the call ends, whatever its end; the start-up sweep removes
// those a crash left (nobody holds their lock). The names are in platform/folders.hpp.

// Runs the scene tool headless on a .qrn scene to export a GLB model and a thumbnail. The
// tool's run is bounded (scene_tool_run_limits): a tool past its time is ended with all it
// started and the call fails. On success the model and the thumbnail are moved into a new
// folder showcase-derive/<milliseconds>-XXXXXX, unique to the run, which the answer names and
// which stays; nothing else the run wrote is kept.
Result<ShowcaseAssets> derive_showcase_assets(const App& app, std::string_view qrn_path,
                                              const RunLimits& limits = scene_tool_run_limits());

}  // namespace brassmoor
