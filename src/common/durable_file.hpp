#pragma once
// Files that a crash or a full disk must never leave half-written: the new bytes go to a
// temporary file beside the target, reach the disk, and only then replace the target with
// one rename, so a reader sees either the old file or the new one.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// Writes `bytes` to `temp` (same folder as `path`; replaced if a crash left one), flushes
// it, renames it over `path` and flushes the folder. On failure `temp` is removed and
// `path` is as it was. Errors are io_error_text.
Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                            std::string_view bytes);

// Flushes a file's data to disk (fsync); io_error_text on failure.
Status sync_fd(int fd);

// Flushes a folder's entries (a rename or a new name in it) to disk.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace brassmoor
