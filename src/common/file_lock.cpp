#include "common/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "common/io_error.hpp"

namespace brassmoor {

namespace {

Result<FileLock> lock_open(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(io_error_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(io_error_text(errno));
  }
  return FileLock(std::move(fd));
}

}  // namespace

Result<FileLock> lock_file(const std::filesystem::path& path) { return lock_open(path, O_RDWR | O_CREAT); }

Result<FileLock> lock_folder(const std::filesystem::path& path) {
  return lock_open(path, O_RDONLY | O_DIRECTORY);
}

}  // namespace brassmoor
