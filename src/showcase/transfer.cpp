#include "showcase/transfer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/disk_ledger.hpp"
#include "common/durable_file.hpp"
#include "common/file_lock.hpp"
#include "common/http_reason.hpp"
#include "common/file_io.hpp"
#include "common/name_rule.hpp"
#include "common/one_line_text.hpp"
#include "common/unique_fd.hpp"
#include "platform/folders.hpp"
#include "showcase/lossy_text.hpp"
#include "showcase/showcase_http.hpp"
#include "showcase/showcase_types.hpp"

namespace brassmoor {

std::string part_file_prefix(std::string_view file_name) { return "." + std::string(file_name) + "."; }

namespace {

// Byte for byte, so a scheme in capitals is refused.
bool passes_url_rule(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::string status_text(unsigned status) {
  return std::to_string(status) + " " + std::string(http_reason_phrase(status));
}

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// Reuse needs a regular file of exactly the expected size; a folder of that name never counts.
bool can_reuse(const std::filesystem::path& target, std::optional<std::uint64_t> expected_bytes) {
  if (!expected_bytes) return false;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return static_cast<std::uint64_t>(info.st_size) == *expected_bytes;
}

std::string size_mismatch(std::uint64_t got, std::uint64_t expected) {
  return "download is " + std::to_string(got) + " bytes, expected " + std::to_string(expected);
}

// The body on its way to the target: a temporary file beside it whose name no download can
// ask for (a file name never starts with a dot), removed unless it was put in place.
class PartFile {
 public:
  explicit PartFile(const std::filesystem::path& target) : m_target(target) {}
  ~PartFile() {
    m_fd.reset();
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Locked while it is written, so the start-up sweep leaves it alone.
  Status open() {
    TRY(temp, create_locked_temp_file(m_target.parent_path(), part_file_prefix(m_target.filename().string())));
    m_path = std::move(temp.path);
    m_fd = std::move(temp.fd);  // 0600, as mkostemp makes it: the user's alone
    return ok();
  }

  int fd() const { return m_fd.get(); }

  // Flushes, renames over the target, flushes the folder and closes: the answered path
  // survives a power cut. The rename comes while the lock is still held, so the start-up
  // sweep never takes the finished file for a leftover.
  Status commit() {
    TRY_OK(sync_fd(m_fd.get()));
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) return fail(io_error_text(errno));
    m_path.clear();
    flush_rename(m_target);
    m_fd.reset();  // flushed above: nothing is left for the close to report
    return ok();
  }

 private:
  std::filesystem::path m_target;
  std::filesystem::path m_path;
  UniqueFd m_fd;
};

}  // namespace

Result<std::string> download_showcase_file(const App& app, const std::string& url, const std::string& file_name,
                                           std::optional<std::uint64_t> expected_bytes, const TransferLimits& limits) {
  if (!passes_url_rule(url)) return fail("unsupported download url: " + escape_control_chars(url));
  TRY_OK(validate_path_component(file_name, k_label_file_name));
  TRY(folder, app_cache_subdir(app, k_showcase_downloads_folder));
  const auto target = folder / file_name;
  if (can_reuse(target, expected_bytes)) return path_text(target);

  PartFile part(target);
  std::optional<std::string> failure;  // ours, set by a handler that stopped the transfer
  std::uint64_t received = 0;
  DiskPromise promise;  // the announced length, held until the call ends
  BodyHandlers handlers;
  handlers.on_head = [&](unsigned status, std::optional<std::uint64_t> length) {
    if (!is_success(status)) return false;  // the status decides below; its body is not read
    if (expected_bytes && length && *length != *expected_bytes) {
      failure = size_mismatch(*length, *expected_bytes);
      return false;
    }
    if (auto opened = part.open(); !opened) {
      failure = std::move(opened).error();
      return false;
    }
    if (length) {
      auto room = promise_room_for_download(part.fd(), *length);
      if (!room) {
        failure = std::move(room).error();
        return false;
      }
      promise = std::move(room).value();
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (expected_bytes && received + chunk.size() > *expected_bytes) {
      // The announced length said nothing (or lied); what came already is too much.
      failure = "download is more than " + std::to_string(*expected_bytes) + " bytes, expected " +
                std::to_string(*expected_bytes);
      return false;
    }
    // Stops short of the reserve; the part file goes with the failure.
    if (auto room = check_room_for_chunk(part.fd(), received, chunk.size(), &promise); !room) {
      failure = std::move(room).error();
      return false;
    }
    received += chunk.size();
    if (auto written = write_all(part.fd(), chunk); !written) {
      failure = std::move(written).error();
      return false;
    }
    promise.spend({chunk.size(), 0});
    return true;
  };
  auto response = http_get_streamed(url, handlers, limits);
  if (!response) return fail("download failed: " + escape_control_chars(response.error()));
  if (!is_success(response->status)) return fail("download failed: HTTP " + status_text(response->status));
  if (failure) return fail(std::move(*failure));
  if (response->body_error) return fail("download interrupted: " + *response->body_error);
  if (expected_bytes && received != *expected_bytes) return fail(size_mismatch(received, *expected_bytes));
  TRY_OK(part.commit());
  return path_text(target);
}

Status upload_file(const std::string& path, const std::string& url, const std::string& content_type,
                   ProgressChannel& on_progress, const TransferLimits& limits) {
  if (!passes_url_rule(url)) return fail("unsupported upload url: " + escape_control_chars(url));
  // The file is read as curl sends it, so memory stays flat whatever its size.
  const auto cannot_read = [&](int errnum) {
    return fail("cannot read " + escape_control_chars(path) + ": " + io_error_text(errnum));
  };
  // O_NONBLOCK: opening a FIFO (or a device) must not wait for a writer; only a regular file
  // is read, and for one the flag changes nothing.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return cannot_read(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return cannot_read(errno);
  if (S_ISDIR(info.st_mode)) return cannot_read(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail("cannot read " + escape_control_chars(path) + ": not a regular file");
  const std::uint64_t total = static_cast<std::uint64_t>(info.st_size);
  const int fd = file.get();
  const UploadBody body{total, [fd](char* buffer, std::size_t room, std::uint64_t offset) -> Result<std::size_t> {
                          for (;;) {
                            const ssize_t got = ::pread(fd, buffer, room, static_cast<off_t>(offset));
                            if (got >= 0) return static_cast<std::size_t>(got);
                            if (errno != EINTR) return fail(io_error_text(errno));
                          }
                        }};

  on_progress.send(to_json(UploadProgress{0, total}));
  auto status = http_put(url, content_type, body, limits);
  if (!status) return fail("upload failed: " + escape_control_chars(status.error()));
  if (!is_success(*status)) return fail("upload failed: HTTP " + status_text(*status));
  on_progress.send(to_json(UploadProgress{total, total}));
  return ok();
}

}  // namespace brassmoor
