#pragma once
// The one-command script the scene tool runs: derive.ron.
#include <string>
#include <string_view>

namespace brassmoor {

// A double-quoted string of the script format: only backslash and double quote are escaped
// (as \\ and \"); every other byte, control and non-ASCII ones included, is kept as it is.
std::string ron_string_literal(std::string_view text);

// "[\n    ExportGlb(path: <quoted model path>),\n]\n"
std::string derive_script_text(std::string_view model_path_text);

}  // namespace brassmoor
