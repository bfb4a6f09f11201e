#include "showcase/scene_tool.hpp"

#include "common/time_text.hpp"
#include "showcase/lossy_text.hpp"

namespace brassmoor {

std::vector<std::string> scene_tool_arguments(const SceneToolPaths& paths) {
  return {"--headless", "--scene", paths.scene,           "--script",   path_text(paths.script),
          "--shot",     path_text(paths.thumbnail),       "--shot-size", "1024x1024"};
}

std::string scene_tool_failure_reason(std::string_view standard_error) {
  const std::string text = decode_utf8_lossy(standard_error);
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return "no output";
  // A carriage return before the final line feed ends up in the trimmed-off part of the line.
  const auto newline = trimmed.rfind('\n');
  const auto last = newline == std::string_view::npos ? trimmed : trimmed.substr(newline + 1);
  return std::string(trim_white_space(last));
}

Result<ProcessOutcome> scene_tool_run_error(Result<ProcessOutcome> run) {
  if (!run) return fail("could not run Quarn: " + run.error());
  return run;
}

std::string work_folder_name(std::chrono::system_clock::time_point when) {
  return std::to_string(millis_since_epoch(when));
}

}  // namespace brassmoor
