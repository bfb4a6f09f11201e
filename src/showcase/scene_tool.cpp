#include "showcase/scene_tool.hpp"

#include <charconv>

#include "common/time_text.hpp"
#include "showcase/lossy_text.hpp"

namespace brassmoor {

std::vector<std::string> scene_tool_arguments(const SceneToolPaths& paths) {
  // The paths as the system names them: the tool opens them, so their lossy text would name
  // other files wherever a folder's name is not UTF-8.
  return {"--headless",  "--scene",  paths.scene, "--script", paths.script.native(), "--shot", paths.thumbnail.native(),
          "--shot-size", "1024x1024"};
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

RunLimits scene_tool_run_limits() {
  return {.kept_stderr_bytes = k_scene_tool_kept_stderr_bytes,
          .time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(k_scene_tool_time_limit)};
}

std::string scene_tool_timeout_text(const RunLimits& limits) {
  const auto limit =
      limits.time_limit.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(k_scene_tool_time_limit));
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
  // Printed as %g would, but with a decimal point whatever the process locale.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 6).ptr;
  return "Quarn did not finish within " + std::string(text, end) + " seconds and was stopped";
}

std::string work_folder_name(std::chrono::system_clock::time_point when) {
  return std::to_string(millis_since_epoch(when));
}

}  // namespace brassmoor
