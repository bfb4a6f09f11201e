#include "common/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_lock.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

namespace brassmoor {

namespace {

Status write_temp(const std::filesystem::path& temp, std::string_view bytes) {
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, k_private_file_mode));
  if (!file.valid()) return fail(io_error_text(errno));
  TRY_OK(write_all(file.get(), bytes));
  TRY_OK(sync_fd(file.get()));
  if (const int closed = file.close(); closed != 0) return fail(io_error_text(closed));
  return ok();
}

}  // namespace

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(io_error_text(errno));
  }
  return ok();
}

Status sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail(io_error_text(errno));
  return sync_fd(dir.get());
}

Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                            std::string_view bytes) {
  auto written = write_temp(temp, bytes);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(io_error_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  flush_rename(path);
  return ok();
}

std::string unique_temp_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

Status replace_file_through_unique_temp(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
  TRY(temp, create_locked_temp_file(path.parent_path(), unique_temp_prefix(path)));
  // mkostemps made it k_private_file_mode already.
  Status written = write_all(temp.fd.get(), bytes);
  if (written && flush == Flush::to_disk) written = sync_fd(temp.fd.get());
  if (written && flush == Flush::in_background) start_write_back(temp.fd.get());
  if (written && ::rename(temp.path.c_str(), path.c_str()) != 0) written = fail(io_error_text(errno));
  if (!written) {
    ::unlink(temp.path.c_str());
    return written;
  }
  if (flush == Flush::to_disk) {
    flush_rename(path);
  } else {
    flush_in_background(std::move(temp.fd), path.parent_path());
  }
  return ok();
}

void start_write_back(int fd) {
  // Queues the pages for writing and returns; ext4 allocates their blocks here, which ties
  // them to the journal ahead of any later rename. A failure only loses that ordering.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void flush_in_background(UniqueFd file, const std::filesystem::path& folder) {
  try {
    std::thread([file = std::move(file), folder] {
      (void)sync_fd(file.get());
      (void)sync_folder(folder);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the data still reaches the disk with the system's own write-back.
  }
}

void flush_rename(const std::filesystem::path& path) {
  // The rename is what makes the new file the one a reader finds after a power cut. Once it
  // is done the new file is the file: a failed flush of the folder only leaves it less sure
  // to survive a power cut, and turning it into an error would report a write that happened
  // as one that did not.
  (void)sync_folder(path.parent_path());
}

}  // namespace brassmoor
