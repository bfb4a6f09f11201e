#include "showcase/transfer.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "common/http_reason.hpp"
#include "common/io_error.hpp"
#include "common/name_rule.hpp"
#include "platform/folders.hpp"
#include "showcase/lossy_text.hpp"
#include "showcase/showcase_http.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

namespace {

// Byte for byte, so a scheme in capitals is refused.
bool passes_url_rule(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::string status_text(unsigned status) { return std::to_string(status) + " " + std::string(http_reason_phrase(status)); }

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// Reuse needs a regular file of exactly the expected size; a folder of that name never counts.
bool can_reuse(const std::filesystem::path& target, std::optional<std::uint64_t> expected_bytes) {
  if (!expected_bytes) return false;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return static_cast<std::uint64_t>(info.st_size) == *expected_bytes;
}

}  // namespace

Result<std::string> download_showcase_file(const App& app, const std::string& url, const std::string& file_name,
                                           std::optional<std::uint64_t> expected_bytes) {
  if (!passes_url_rule(url)) return fail("unsupported download url: " + url);
  if (auto valid = validate_path_component(file_name, k_label_file_name); !valid) return fail(std::move(valid).error());
  auto folder = app_cache_subdir(app, "showcase-downloads");
  if (!folder) return fail(std::move(folder).error());
  const auto target = *folder / file_name;
  if (can_reuse(target, expected_bytes)) return path_text(target);

  auto response = http_get_whole(url);
  if (!response) return fail("download failed: " + response.error());
  if (!is_success(response->status)) return fail("download failed: HTTP " + status_text(response->status));
  if (response->body_error) return fail("download interrupted: " + *response->body_error);
  const std::uint64_t got = response->body.size();
  if (expected_bytes && got != *expected_bytes) {
    return fail("download is " + std::to_string(got) + " bytes, expected " + std::to_string(*expected_bytes));
  }
  if (auto written = write_file_in_place(target, response->body); !written) return fail(std::move(written).error());
  return path_text(target);
}

Status upload_file(const std::string& path, const std::string& url, const std::string& content_type,
                   ProgressChannel& on_progress) {
  if (!passes_url_rule(url)) return fail("unsupported upload url: " + url);
  auto bytes = read_file_bytes(std::filesystem::path(path));
  if (!bytes) return fail("cannot read " + path + ": " + bytes.error());
  const std::uint64_t total = bytes->size();

  on_progress.send(to_json(UploadProgress{0, total}));
  auto status = http_put(url, content_type, *bytes);
  if (!status) return fail("upload failed: " + status.error());
  if (!is_success(*status)) return fail("upload failed: HTTP " + status_text(*status));
  on_progress.send(to_json(UploadProgress{total, total}));
  return ok();
}

}  // namespace brassmoor
