#pragma once
// Where a zip entry's stored name places it beneath the install folder. libzip hands names
// over as stored, "../" and all, so the check is ours.
#include <zip.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// The entry's path relative to the install folder with "." and empty parts dropped and ".."
// resolved ('/' and '\' both separate). Empty for a name that denotes the folder itself.
// Fails for an absolute name, a drive prefix, or ".." that climbs above the folder.
Result<std::filesystem::path> zip_entry_relative_path(std::string_view name);

// The entry's name as stored: names flagged UTF-8 (or carrying a UTF-8 name field) as they
// are; other names keep their bytes below 0x80, control bytes included, and map only the
// bytes 0x80 to 0xFF through code page 437. libzip's own conversion would also turn the
// control bytes into graphic characters, so a name would unpack under another name.
Result<std::string> stored_entry_name(zip_t* archive, zip_uint64_t index);

// Every entry's name exactly as the central directory stores it (a NUL byte included, which
// libzip's C strings end at), in the archive's order; none when the directory cannot be
// found the plain way (libzip's own reading then stands alone).
std::optional<std::vector<std::string>> central_directory_names(int zip_fd);

// Bytes below 0x80 kept, 0x80 to 0xFF as their code page 437 characters in UTF-8.
std::string cp437_high_bytes_to_utf8(std::string_view raw);

}  // namespace brassmoor
