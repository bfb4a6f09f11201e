#pragma once
// Test controls read from the scene file's text, one per line (see README.md). A scene
// without control lines, such as the hub's binary scenes, exports normally.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

enum class Stream { standard_output, standard_error };

struct StreamWrite {
  Stream stream;
  std::string bytes;
};

struct SceneControls {
  std::vector<StreamWrite> writes;  // in the order of the scene's lines
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool skip_glb = false;
  bool skip_thumbnail = false;
  bool record = false;
};

// Never fails: lines that are not controls are scene content.
SceneControls read_scene_controls(std::string_view scene);

// Turns \\ \r \n \t \xHH into their bytes; anything else stays as written.
std::string unescape_control_text(std::string_view text);

}  // namespace quarn
