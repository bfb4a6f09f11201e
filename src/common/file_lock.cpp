#include "common/file_lock.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/file_io.hpp"

namespace brassmoor {

namespace {

Result<FileLock> lock_open(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, k_private_file_mode));
  if (!fd.valid()) return fail(io_error_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(io_error_text(errno));
  }
  return FileLock(std::move(fd));
}

// true once the lock is ours, false while another holder has it.
Result<bool> try_flock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return fail(io_error_text(errno));
  }
  return true;
}

}  // namespace

Result<FileLock> lock_file(const std::filesystem::path& path) { return lock_open(path, O_RDWR | O_CREAT); }

Result<FileLock> lock_folder(const std::filesystem::path& path) { return lock_open(path, O_RDONLY | O_DIRECTORY); }

Result<std::optional<FileLock>> try_lock_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(io_error_text(errno));
  TRY(locked, try_flock(fd.get()));
  if (!locked) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

Result<LockedTempFile> create_locked_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                               std::string_view suffix) {
  for (;;) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!fd.valid()) return fail(io_error_text(errno));
    TRY(locked, try_flock(fd.get()));
    // A sweep may have taken the lock in the moment between the file's creation and ours,
    // and removed it: start over with a new name rather than write into a file nobody sees.
    struct stat info {};
    if (locked && ::fstat(fd.get(), &info) == 0 && info.st_nlink > 0) {
      return LockedTempFile{std::filesystem::path(pattern), std::move(fd)};
    }
  }
}

bool remove_if_unlocked(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  auto locked = try_flock(fd.get());
  if (!locked || !*locked) return false;
  // Only the file that was locked: a new file under the same name is not ours to judge.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace brassmoor
