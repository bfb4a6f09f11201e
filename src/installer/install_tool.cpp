#include "installer/install_tool.hpp"

#include <filesystem>
#include <vector>

#include "common/file_lock.hpp"
#include "common/file_io.hpp"
#include "common/name_rule.hpp"
#include "common/one_line_text.hpp"
#include "common/time_text.hpp"
#include "installer/download.hpp"
#include "installer/extract.hpp"
#include "installer/install_progress.hpp"
#include "platform/folders.hpp"
#include "tools/registry.hpp"

namespace brassmoor {

namespace {

bool is_supported_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

struct RemovedAtEnd {
  std::filesystem::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// Runs only after the new record is saved, so a failed install never loses a registered
// version. Each is first renamed to a work folder name, so a crash half way through leaves
// something the start-up sweep knows to be ours. Every failure here is dropped: the install
// has already succeeded.
void remove_other_versions(const std::filesystem::path& tool_dir, std::string_view version) {
  std::vector<std::filesystem::path> others;
  std::error_code ec;
  std::filesystem::directory_iterator entries(tool_dir, ec);
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    // Names are compared as bytes; one that is not UTF-8 can never equal a valid version.
    if (entries->path().filename().string() != version) others.push_back(entries->path());
  }
  for (const auto& path : others) {
    std::error_code ignored;
    const std::string name = path.filename().string();
    const std::filesystem::path aside = tool_dir / (std::string(k_work_folder_prefix) + "gone-" + name);
    if (!name.starts_with(k_work_folder_prefix) && std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
      std::filesystem::rename(path, aside, ec);
      if (!ec) {
        std::filesystem::remove_all(aside, ignored);
        continue;
      }
    }
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace

std::string unfinished_download_prefix(std::string_view slug, std::string_view version) {
  return std::string(k_unfinished_download_prefix) + std::string(slug) + "-" + std::string(version) + "-";
}

Result<InstalledTool> run_install(const App& app, const std::string& slug, const std::string& version,
                                  const std::string& url, const std::string& sha256, ProgressChannel& on_progress,
                                  const InstallOptions& options) {
  TRY_OK(validate_path_component(slug, k_label_tool_slug));
  TRY_OK(validate_path_component(version, k_label_tool_version));
  if (!is_supported_url(url)) return fail("unsupported download url: " + escape_control_chars(url));
  TRY(data_dir, resolve_app_data_dir(app));
  const std::filesystem::path downloads = data_dir / "downloads";
  const std::filesystem::path tool_dir = data_dir / "tools" / slug;
  const std::filesystem::path install_dir = tool_dir / version;

  // Two installs of one slug would share the tool folder; the second waits here until the
  // first has finished. The lock is taken on the tool folder itself, which is never removed,
  // so no lock file shows up among the user's downloads.
  TRY_OK(create_folders(downloads));
  TRY_OK(create_folders(tool_dir));
  TRY(slug_lock, lock_folder(tool_dir));
  remove_stale_work_folders(tool_dir);

  // A file only this install writes (names like "a-b" + "1" and "a" + "b-1" would meet in a
  // name made of slug and version), locked while in use so the start-up sweep leaves it. The
  // zip is unpacked through the same descriptor: the bytes hashed are the bytes unpacked.
  TRY(zip, create_locked_temp_file(downloads, unfinished_download_prefix(slug, version), ".zip"));
  const RemovedAtEnd zip_removed{zip.path};

  DownloadProgressState progress{on_progress};
  const auto on_download = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    report_download_progress(progress, received, total);
  };
  TRY_OK(download_bundle_into(url, zip.fd.get(), sha256, on_download, options.transfer));

  (void)send_install_progress(on_progress, {InstallPhase::extracting, progress.last_reported, progress.last_reported});
  ExtractOptions extract = options.extract;
  extract.mark = UnrecordedMark::leave;
  TRY(manifest, extract_bundle_from(zip.fd.get(), install_dir, extract));

  // Until the record is saved the version folder carries the mark; a failure leaves it for
  // the start-up sweep, which removes the folder unless installs.json lists the version.
  TRY(recorded, record_install(app, slug, {version, manifest.entry, rfc3339_utc_now()}));
  std::error_code ignored;
  std::filesystem::remove(unrecorded_mark_path(install_dir), ignored);

  remove_other_versions(tool_dir, version);
  return recorded;
}

Result<InstalledTool> install_tool(const App& app, const std::string& slug, const std::string& version,
                                   const std::string& url, const std::string& sha256, ProgressChannel& on_progress) {
  return run_install(app, slug, version, url, sha256, on_progress);
}

}  // namespace brassmoor
