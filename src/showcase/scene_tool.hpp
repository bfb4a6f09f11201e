#pragma once
// How the scene tool is run for a derivation and how its run is read back.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace brassmoor {

struct SceneToolPaths {
  std::string scene;                // the caller's qrnPath text, unchanged
  std::filesystem::path script;     // derive.ron in the work folder
  std::filesystem::path thumbnail;  // thumbnail.png in the work folder
};

// argv after the program: --headless --scene … --script … --shot … --shot-size 1024x1024,
// with the script and the shot as their native paths, byte for byte.
std::vector<std::string> scene_tool_arguments(const SceneToolPaths& paths);

// The last line with content of the tool's standard error (lossy UTF-8, white space
// trimmed around the whole text and the line), or "no output".
std::string scene_tool_failure_reason(std::string_view standard_error);

// A run that could not be started or waited for becomes "could not run Quarn: {}";
// a finished run, whatever its exit code, passes through.
Result<ProcessOutcome> scene_tool_run_error(Result<ProcessOutcome> run);

// The scene tool's bounds: the last 64 KiB of its standard error (all the failure text looks
// at) and ten minutes, far beyond any real export.
inline constexpr std::size_t k_scene_tool_kept_stderr_bytes = 64 * 1024;
inline constexpr std::chrono::minutes k_scene_tool_time_limit{10};
RunLimits scene_tool_run_limits();

// "Quarn did not finish within {} seconds and was stopped".
std::string scene_tool_timeout_text(const RunLimits& limits);

// The start of the name of the folder a derivation's answer lies in: whole milliseconds
// since the Unix epoch in decimal, "0" for any instant before it.
std::string work_folder_name(std::chrono::system_clock::time_point when);

}  // namespace brassmoor
