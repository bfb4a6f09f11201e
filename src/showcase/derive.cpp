#include "showcase/derive.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "common/file_io.hpp"
#include "common/utf8.hpp"
#include "common/unique_fd.hpp"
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

namespace {

// A new folder `prefix` + six random characters in `parent`.
Result<fs::path> make_unique_folder(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(io_error_text(errno));
  return fs::path(pattern);
}

// The run's work folder: locked from its making (so a sweep in another launcher leaves it)
// and removed with everything in it when the call ends.
class WorkFolder {
 public:
  static Result<WorkFolder> make(const fs::path& parent) {
    TRY(path, make_unique_folder(parent, std::string(k_derive_work_prefix)));
    WorkFolder work(path);
    work.m_lock = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work.m_lock.valid() || ::flock(work.m_lock.get(), LOCK_EX) != 0) return fail(io_error_text(errno));
    return work;
  }
  WorkFolder(WorkFolder&& other) noexcept : m_path(std::move(other.m_path)), m_lock(std::move(other.m_lock)) {
    other.m_path.clear();
  }
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  explicit WorkFolder(fs::path path) : m_path(std::move(path)) {}
  fs::path m_path;
  UniqueFd m_lock;  // closed after the removal
};

Status move_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error_text(errno));
  return ok();
}

}  // namespace

Result<ShowcaseAssets> derive_showcase_assets(const App& app, std::string_view qrn_path, const RunLimits& limits) {
  const std::string scene_text(qrn_path);
  // A NUL would cut the path short in every system call, so such a text names no file.
  if (scene_text.find('\0') != std::string::npos || !is_regular_file_followed(fs::path(scene_text))) {
    return fail("no such scene file: " + scene_text);
  }
  if (!has_qrn_extension(scene_text)) return fail("a showcase submission must start from a .qrn scene");

  TRY(tool, resolve_installed_tool(app, "quarn"));

  TRY(derive_root, app_cache_subdir(app, k_showcase_derive_folder));
  TRY(work_folder, WorkFolder::make(derive_root));
  const fs::path& work = work_folder.path();

  const fs::path model = work / "model.glb";
  const fs::path thumbnail = work / "thumbnail.png";
  const fs::path script = work / "derive.ron";
  // The script is UTF-8 text and its strings have no escape for other bytes, so a model path
  // that is not UTF-8 cannot be written into it; its lossy text would send the export elsewhere.
  if (!is_valid_utf8(model.native())) {
    return fail("derive.ron cannot name the model's path, which is not valid UTF-8: " + path_text(model));
  }
  TRY_OK(write_file_in_place(script, derive_script_text(model.native())));

  const auto arguments = scene_tool_arguments({.scene = scene_text, .script = script, .thumbnail = thumbnail});
  TRY(run, scene_tool_run_error(run_to_completion(tool.executable, arguments, tool.install_dir, limits)));
  if (run.timed_out) return fail(scene_tool_timeout_text(limits));
  if (run.exit_code != 0) {
    return fail("Quarn could not export this scene: " + scene_tool_failure_reason(run.standard_error));
  }

  if (!is_regular_file_followed(model)) return fail("Quarn ran but wrote no GLB export");
  if (!is_regular_file_followed(thumbnail)) return fail("Quarn ran but wrote no thumbnail");

  // Only what the answer names outlives the call, in a folder no other run shares.
  TRY(kept, make_unique_folder(derive_root, work_folder_name(std::chrono::system_clock::now()) + "-"));
  const fs::path kept_model = kept / "model.glb";
  const fs::path kept_thumbnail = kept / "thumbnail.png";
  Status moved = move_file(model, kept_model);
  if (moved) moved = move_file(thumbnail, kept_thumbnail);
  if (!moved) {
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    return fail(std::move(moved).error());
  }

  TRY(qrn, asset_file_for_path(fs::path(scene_text)));
  TRY(glb, asset_file_for_path(kept_model));
  TRY(shot, asset_file_for_path(kept_thumbnail));
  // The scene's text is the caller's own, not a round trip through the path type.
  qrn.path = scene_text;
  return ShowcaseAssets{std::move(qrn), std::move(glb), std::move(shot)};
}

}  // namespace brassmoor
