/*
 * Runs a headless export: parses the flags, reads the scene and script files, takes the GLB output
 * path from the script and the run's controls from the scene, then writes the fixed model as GLB
 * and as a PNG thumbnail of the requested size. The scene's controls can also write bytes to
 * stdout or stderr, skip either output, leave a JSON record of how the process was started, end
 * the run by a signal or set the exit code. Exit codes tell the failing stage: 2 arguments, 3
 * unreadable input, 4 script error, 5 a failed encode or write.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "glb_writer.hpp"
#include "model.hpp"
#include "modes.hpp"
#include "png_writer.hpp"
#include "scene_controls.hpp"
#include "script_reader.hpp"
#include "thumbnail.hpp"

namespace quarn {

namespace {

struct HeadlessArgs {
  std::string scene;
  std::string script;
  std::string shot;
  std::uint32_t shot_width = 0;
  std::uint32_t shot_height = 0;
};

// Prints the message with the tool's prefix to stderr and hands back the code, so each check can
// return in one line.
int failure(const std::string& text, int code) {
  std::cerr << "quarn: " << text << std::endl;
  return code;
}

// Accepts only a whole decimal number from 1 to 8192: "640" passes, while "0", "64px", "-1" and
// "9000" all give nullopt.
std::optional<std::uint32_t> parse_dimension(std::string_view text) {
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value == 0 || value > 8192) return std::nullopt;
  return value;
}

// Flags come as a name then its value, in any order; --headless is skipped, a repeated flag keeps
// its last value, and any other word, or a flag at the end without a value, is an error. All four
// values are required.
std::variant<HeadlessArgs, std::string> parse_args(const std::vector<std::string>& args) {
  HeadlessArgs parsed;
  std::string size;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& flag = args[i];
    if (flag == "--headless") continue;
    std::string* target = flag == "--scene"       ? &parsed.scene
                          : flag == "--script"    ? &parsed.script
                          : flag == "--shot"      ? &parsed.shot
                          : flag == "--shot-size" ? &size
                                                  : nullptr;
    if (!target) return "unknown argument: " + flag;
    if (i + 1 == args.size()) return flag + " needs a value";
    *target = args[++i];
  }
  if (parsed.scene.empty()) return std::string("--scene is required");
  if (parsed.script.empty()) return std::string("--script is required");
  if (parsed.shot.empty()) return std::string("--shot is required");
  // Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" fails because "480x2"
  // is not a whole number.
  const auto x = size.find('x');
  auto width = x == std::string::npos ? std::nullopt : parse_dimension(std::string_view(size).substr(0, x));
  auto height = x == std::string::npos ? std::nullopt : parse_dimension(std::string_view(size).substr(x + 1));
  if (!width || !height) return "--shot-size must be WIDTHxHEIGHT, got \"" + size + "\"";
  parsed.shot_width = *width;
  parsed.shot_height = *height;
  return parsed;
}

// nullopt only when the file cannot be opened; the caller then reads errno for its message.
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is checked after close, so a failure while flushing also counts as a failed write.
bool write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

// Loops until every byte is out, retrying after EINTR; any other error or a zero-byte write drops
// the rest without a report.
void write_stream(Stream stream, const std::string& bytes) {
  const int fd = stream == Stream::standard_error ? STDERR_FILENO : STDOUT_FILENO;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

bool stdin_is_dev_null() {
  // Compares device numbers, so stdin counts only when it is the same character device as the
  // /dev/null node, not just any character device.
  struct stat in {
  }, null{};
  return ::fstat(STDIN_FILENO, &in) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

// What the run saw, next to the shot, for tests that check how the scene tool was started.
bool write_record(const std::vector<std::string>& args, const std::string& shot) {
  nlohmann::ordered_json record;
  std::error_code ec;
  // A failed current_path leaves an empty path, recorded as an empty string instead of failing the
  // run.
  record["cwd"] = std::filesystem::current_path(ec).string();
  record["args"] = args;
  record["stdinIsDevNull"] = stdin_is_dev_null();
  // The record goes beside the shot under a fixed name, whatever the shot file is called.
  const auto where = std::filesystem::path(shot).parent_path() / "quarn-invocation.json";
  // Arguments that are not UTF-8 (native paths) come out lossy here; QUARN_ARGS_FILE has their bytes.
  return write_whole(where.string(), record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace

int run_headless(const std::vector<std::string>& args) {
  auto parsed_or_error = parse_args(args);
  if (auto* error = std::get_if<std::string>(&parsed_or_error)) return failure(*error, 2);
  const auto& parsed = std::get<HeadlessArgs>(parsed_or_error);

  const auto scene = read_whole(parsed.scene);
  if (!scene) return failure("cannot open scene " + parsed.scene + ": " + std::strerror(errno), 3);
  const auto script = read_whole(parsed.script);
  if (!script) return failure("cannot open script " + parsed.script + ": " + std::strerror(errno), 3);
  // A script error ends the run with code 4 before any output is written.
  auto glb_path = read_export_glb_path(*script);
  if (auto* error = std::get_if<ScriptError>(&glb_path)) return failure(error->text, 4);

  const auto controls = read_scene_controls(*scene);
  // The scene's stream writes happen before any file is produced, so they appear even when a later
  // write fails.
  for (const auto& write : controls.writes) write_stream(write.stream, write.bytes);

  const auto model = fixed_model();
  // Both outputs use the same fixed model, whatever the scene file holds.
  if (!controls.skip_glb && !write_whole(std::get<std::string>(glb_path), build_glb(model))) {
    return failure("cannot write " + std::get<std::string>(glb_path), 5);
  }
  if (!controls.skip_thumbnail) {
    const auto png = encode_png(render_thumbnail(model, parsed.shot_width, parsed.shot_height));
    if (!png) return failure("cannot encode the thumbnail", 5);
    if (!write_whole(parsed.shot, *png)) return failure("cannot write " + parsed.shot, 5);
  }
  if (controls.record && !write_record(args, parsed.shot)) return failure("cannot write the invocation record", 5);
  // The default handler is restored before raising, so the process ends by that signal and its
  // parent sees the signal as the cause.
  if (controls.signal) {
    std::signal(*controls.signal, SIG_DFL);
    std::raise(*controls.signal);
  }
  // Without an exit code in the scene, a run that gets this far exits 0.
  return controls.exit_code.value_or(0);
}

}  // namespace quarn
