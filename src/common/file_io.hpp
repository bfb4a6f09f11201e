#pragma once
// Reading and writing files, and the operating system's error texts in the one form every
// command reports them: "No such file or directory (os error 2)".
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.hpp"

namespace brassmoor {

inline constexpr const char* k_invalid_utf8_text = "stream did not contain valid UTF-8";

// strerror text of `errnum` followed by " (os error N)".
std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& code);

// The one read loop: reads `fd` to its end into `bytes` (replacing what it held), but never
// more than `limit` + 1 bytes, so a caller can tell a text over its limit. `size_hint` (a
// size from stat) sizes the buffer, so a regular file is read without growing it; a file
// that grew since, or a device that reports no size, is still read whole. The answer is 0, or
// the errno of the read that failed (and `bytes` is then empty).
inline constexpr std::size_t k_no_read_limit = std::numeric_limits<std::size_t>::max();
int read_to_end(int fd, std::string& bytes, std::size_t size_hint, std::size_t limit = k_no_read_limit);

// The one write loop: writes all of `bytes` to `fd`, going on after a short or interrupted
// write. The error is io_error_text of the write that failed; what came before it stays written.
Status write_all(int fd, std::string_view bytes);

// Whole file as bytes; the error is io_error_text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Whole file as UTF-8 text; invalid UTF-8 gives k_invalid_utf8_text.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// As read_utf8_file, but a missing file (or a missing folder on its path) gives nullopt.
Result<std::optional<std::string>> read_utf8_file_if_exists(const std::filesystem::path& path);

// What the backend's own files and folders are made with: the user's data is the user's
// alone. A bundle's files and folders keep their own modes inside these folders.
inline constexpr mode_t k_private_file_mode = 0600;
inline constexpr mode_t k_private_folder_mode = 0700;

// Opens for writing (creating, truncating; new files k_private_file_mode) and writes the
// whole text in place.
Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and every missing folder above it, each made with `mode`; an existing
// folder is success and keeps its mode.
Status create_folders(const std::filesystem::path& path, mode_t mode = k_private_folder_mode);

}  // namespace brassmoor
