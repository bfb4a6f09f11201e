/*
 * Builds the scene tool's script by quoting the model path as a string literal.
 */
#include "showcase/derive_script.hpp"

namespace brassmoor {

std::string ron_string_literal(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (const char c : text) {
    // Example: a\b becomes "a\\b" inside the quotes.
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string derive_script_text(std::string_view model_path_text) {
  return "[\n    ExportGlb(path: " + ron_string_literal(model_path_text) + "),\n]\n";
}

}  // namespace brassmoor
