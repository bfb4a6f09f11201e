#pragma once
// Files that a crash or a full disk must never leave half-written: the new bytes go to a
// temporary file beside the target, reach the disk, and only then replace the target with
// one rename, so a reader sees either the old file or the new one.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace brassmoor {

// Writes `bytes` to `temp` (same folder as `path`; replaced if a crash left one), flushes
// it, renames it over `path` and flushes the folder. On failure `temp` is removed and
// `path` is as it was. Errors are io_error_text. Success once the rename is done: a failed
// flush of the folder afterwards is not reported.
Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes);

enum class Flush { to_disk, in_background };

// The same through a temporary file of a unique name beside `path` (".<name>.XXXXXX", see
// unique_temp_prefix), locked while it is written, for writers that share no lock.
// Flush::in_background is for callers that must not wait for the disk (the window's thread):
// write-back of the new bytes is started before the rename, which on file systems that keep
// data before the names that point at it (ext4's ordered mode) means a power cut leaves the
// old file or the new one, never a new name over missing data; the flush of file and folder
// then runs in the background (flush_in_background), so the new bytes reach the disk soon on
// any file system.
// A power cut before that flush may lose the new bytes; a full disk or a crash never leaves
// `path` half-written.
Status replace_file_through_unique_temp(const std::filesystem::path& path, std::string_view bytes, Flush flush);

// The start of the temporary names replace_file_through_unique_temp uses for `path`.
std::string unique_temp_prefix(const std::filesystem::path& path);

// Flushes the folder entry of a rename onto `path`; a failure is dropped (see above).
void flush_rename(const std::filesystem::path& path);

// Starts writing a file's dirty pages without waiting for them (sync_file_range).
void start_write_back(int fd);

// Queues an fsync of the file named `file`, then of its folder, for the one background
// flusher thread, and returns; failures are dropped. The file is opened again by its name
// when its turn comes, so nothing stays open while it waits.
void flush_in_background(const std::filesystem::path& file);

// Names whose background flush has not finished yet (queued or in progress).
std::size_t background_flush_backlog();

// Flushes a file's data to disk (fsync); io_error_text on failure.
Status sync_fd(int fd);

// Flushes a folder's entries (a rename or a new name in it) to disk.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace brassmoor
