#include "tools/launcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/file_io.hpp"
#include "common/unique_fd.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "tools/registry.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

namespace {

// stat follows links; a folder, a device or anything missing does not count.
bool is_existing_regular_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Status launch_tool(const App& app, std::string_view slug, const std::optional<std::string>& file_path) {
  TRY(tool, resolve_installed_tool(app, slug));

  TRY(data_dir, resolve_app_data_dir(app));
  const auto log_dir = data_dir / "launch-logs";
  TRY_OK(create_folders(log_dir));

  // Append mode: when a second launch empties the shared log, the first instance's later
  // writes land at the new end instead of leaving a run of zero bytes before them.
  const auto log_path = log_dir / (std::string(slug) + ".log");
  UniqueFd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, k_private_file_mode));
  if (!log.valid()) return fail(io_error_text(errno));

  // Checked only now, so a refused file still leaves an emptied log behind as on every launch.
  std::vector<std::string> args;
  if (file_path) {
    // The tool starts in its install folder, so a relative path is made absolute against
    // the launcher's working directory first: the file checked is the file the tool opens.
    std::string absolute = *file_path;
    if (!absolute.empty() && absolute.front() != '/') {
      std::error_code ec;
      const fs::path here = fs::current_path(ec);
      if (ec) return fail("no such file: " + *file_path);
      absolute = (here / *file_path).string();
    }
    if (!is_existing_regular_file(absolute)) return fail("no such file: " + *file_path);
    args.push_back(std::move(absolute));
  }

  auto started = spawn_detached(
      {.program = tool.executable, .args = std::move(args), .cwd = tool.install_dir, .stderr_fd = log.get()});
  if (!started) return fail("could not launch " + std::string(slug) + ": " + started.error());
  return ok();
}

}  // namespace brassmoor
