#include "showcase/derive.hpp"

#include <chrono>
#include <filesystem>

#include "common/io_error.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "showcase/asset_file.hpp"
#include "showcase/derive_script.hpp"
#include "showcase/lossy_text.hpp"
#include "showcase/scene_tool.hpp"
#include "showcase/scene_extension.hpp"
#include "tools/registry.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

Result<ShowcaseAssets> derive_showcase_assets(const App& app, std::string_view qrn_path, const RunLimits& limits) {
  const std::string scene_text(qrn_path);
  // A NUL would cut the path short in every system call, so such a text names no file.
  if (scene_text.find('\0') != std::string::npos || !is_regular_file_followed(fs::path(scene_text))) {
    return fail("no such scene file: " + scene_text);
  }
  if (!has_qrn_extension(scene_text)) return fail("a showcase submission must start from a .qrn scene");

  TRY(tool, resolve_installed_tool(app, "quarn"));

  TRY(derive_root, app_cache_subdir(app, "showcase-derive"));
  const fs::path work = derive_root / work_folder_name(std::chrono::system_clock::now());
  TRY_OK(create_folders(work));

  const fs::path model = work / "model.glb";
  const fs::path thumbnail = work / "thumbnail.png";
  const fs::path script = work / "derive.ron";
  TRY_OK(write_file_in_place(script, derive_script_text(path_text(model))));

  const auto arguments = scene_tool_arguments({.scene = scene_text, .script = script, .thumbnail = thumbnail});
  TRY(run, scene_tool_run_error(run_to_completion(tool.executable, arguments, tool.install_dir, limits)));
  if (run.timed_out) return fail(scene_tool_timeout_text(limits));
  if (run.exit_code != 0) {
    return fail("Quarn could not export this scene: " + scene_tool_failure_reason(run.standard_error));
  }

  if (!is_regular_file_followed(model)) return fail("Quarn ran but wrote no GLB export");
  if (!is_regular_file_followed(thumbnail)) return fail("Quarn ran but wrote no thumbnail");

  TRY(qrn, asset_file_for_path(fs::path(scene_text)));
  TRY(glb, asset_file_for_path(model));
  TRY(shot, asset_file_for_path(thumbnail));
  // The scene's text is the caller's own, not a round trip through the path type.
  qrn.path = scene_text;
  return ShowcaseAssets{std::move(qrn), std::move(glb), std::move(shot)};
}

}  // namespace brassmoor
