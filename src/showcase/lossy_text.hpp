#pragma once
// Text handed to the front end or parsed for messages: bytes made valid UTF-8 and
// Unicode white space trimmed.
#include <filesystem>
#include <string>
#include <string_view>

namespace brassmoor {

// Every maximal ill-formed subsequence becomes one U+FFFD; valid text passes unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// A native path as UTF-8 text (lossy, as above).
std::string path_text(const std::filesystem::path& path);

// Removes leading and trailing characters with the Unicode White_Space property.
// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace brassmoor
