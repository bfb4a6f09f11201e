#pragma once
// Reads the path of the ExportGlb command from a derive script:
//   [
//       ExportGlb(path: "/abs/model.glb"),
//   ]
// Hand-written because the stand-in needs only this one command of the script language.
#include <string>
#include <string_view>
#include <variant>

namespace quarn {

struct ScriptError {
  std::string text;
};

// The unescaped path (\\ and \" are the escapes the launcher writes), or why not.
std::variant<std::string, ScriptError> read_export_glb_path(std::string_view script);

}  // namespace quarn
