#pragma once
// The rules for names that become a path component or a store key.
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// Labels that name what a checked value is, as they appear in "invalid {label}: {value}".
inline constexpr std::string_view k_label_tool_slug = "tool slug";
inline constexpr std::string_view k_label_tool_version = "tool version";
inline constexpr std::string_view k_label_file_name = "file name";

// Names that become one path component: 1 to 64 of A-Z a-z 0-9 . _ -, not starting with a dot.
Status validate_path_component(std::string_view value, std::string_view label);

// Cache and secret keys: 1 to 64 of a-z 0-9 _ -; otherwise "invalid store key: {}".
Status validate_store_key(std::string_view key);

}  // namespace brassmoor
