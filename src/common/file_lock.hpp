#pragma once
// An advisory lock on a lock file (flock), held for the life of the object. Each lock opens
// the file afresh, so it excludes other threads of this process as well as other processes.
#include <filesystem>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace brassmoor {

class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(UniqueFd fd) : m_fd(std::move(fd)) {}

 private:
  UniqueFd m_fd;  // closing it releases the lock
};

// Creates the lock file if missing and waits, without a time limit, until the lock is ours.
// The lock file is never removed: removing it would let two holders lock different files.
Result<FileLock> lock_file(const std::filesystem::path& path);

// The same lock taken on an existing folder, for callers that must not add a file anywhere.
Result<FileLock> lock_folder(const std::filesystem::path& path);

}  // namespace brassmoor
