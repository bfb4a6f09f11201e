#pragma once
// An advisory lock on a lock file (flock), held for the life of the object. Each lock opens
// the file afresh, so it excludes other threads of this process as well as other processes.
//
// The same lock marks a temporary file as in use: its writer holds it for as long as the
// file may still be needed, so a sweep of leftovers removes only files nobody holds.
#include <filesystem>
#include <optional>
#include <string_view>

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

// The folder's lock if nobody holds it now; none while another holder has it.
Result<std::optional<FileLock>> try_lock_folder(const std::filesystem::path& path);

// A new file of a unique name, `prefix` + six random characters + `suffix`, in `folder`,
// opened for reading and writing (0600) with the lock held on the returned descriptor.
struct LockedTempFile {
  std::filesystem::path path;
  UniqueFd fd;  // closing it releases the lock
};
Result<LockedTempFile> create_locked_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                               std::string_view suffix = {});

// Removes the regular file at `path` if nobody holds its lock; true when it was removed.
// A link, a folder or a file in use is left alone.
bool remove_if_unlocked(const std::filesystem::path& path);

}  // namespace brassmoor
