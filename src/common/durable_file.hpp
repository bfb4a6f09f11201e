#pragma once
// Files that a crash or a full disk must never leave half-written: the new bytes go to a
// temporary file beside the target, reach the disk, and only then replace the target with
// one rename, so a reader sees either the old file or the new one.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// Writes `bytes` to `temp` (same folder as `path`; replaced if a crash left one), flushes
// it, renames it over `path` and flushes the folder. On failure `temp` is removed and
// `path` is as it was. Errors are io_error_text. Success once the rename is done: a failed
// flush of the folder afterwards is not reported.
Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes);

enum class Flush { to_disk, none };

// The same through a temporary file of a unique name beside `path` (".<name>.XXXXXX", see
// unique_temp_prefix), locked while it is written, for writers that share no lock. With
// Flush::none the data is not forced to disk (callers on the window's thread must not wait
// for the disk): a crash may then lose the new bytes, but a full disk or a crash never
// leaves `path` half-written.
Status replace_file_through_unique_temp(const std::filesystem::path& path, std::string_view bytes, Flush flush);

// The start of the temporary names replace_file_through_unique_temp uses for `path`.
std::string unique_temp_prefix(const std::filesystem::path& path);

// Flushes the folder entry of a rename onto `path`; a failure is dropped (see above).
void flush_rename(const std::filesystem::path& path);

// Flushes a file's data to disk (fsync); io_error_text on failure.
Status sync_fd(int fd);

// Flushes a folder's entries (a rename or a new name in it) to disk.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace brassmoor
