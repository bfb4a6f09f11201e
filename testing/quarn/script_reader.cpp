/*
 * Pulls the path argument out of a script whose first command is ExportGlb. It uses a small
 * cursor: take skips blanks and then consumes an exact token. The quoted path is read one
 * character at a time with two escapes, and text after the closing parenthesis is never looked at.
 */
#include "script_reader.hpp"

namespace quarn {

namespace {

struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  void skip_blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  // On a mismatch it returns false, and only the skipped blanks have been consumed.
  bool take(std::string_view word) {
    skip_blanks();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
};

}  // namespace

std::variant<std::string, ScriptError> read_export_glb_path(std::string_view script) {
  Cursor cursor{script};
  if (!cursor.take("[")) return ScriptError{"script is not a command list"};
  if (!cursor.take("ExportGlb")) return ScriptError{"script has no ExportGlb command"};
  if (!cursor.take("(") || !cursor.take("path") || !cursor.take(":") || !cursor.take("\"")) {
    return ScriptError{"ExportGlb needs a path string"};
  }
  std::string path;
  // The string body is read directly rather than through take, so blanks inside the path are kept.
  while (cursor.at < script.size()) {
    const char c = script[cursor.at++];
    if (c == '"') {
      if (!cursor.take(")")) return ScriptError{"ExportGlb is not closed"};
      return path;
    }
    if (c == '\\') {
      // A backslash that ends the text breaks out to the unterminated error. An escaped quote
      // stays in the path: "/a\"b" gives /a"b.
      if (cursor.at == script.size()) break;
      const char escaped = script[cursor.at++];
      if (escaped != '\\' && escaped != '"') return ScriptError{std::string("unsupported escape \\") + escaped};
      path.push_back(escaped);
      continue;
    }
    path.push_back(c);
  }
  return ScriptError{"unterminated path string"};
}

}  // namespace quarn
