/*
 * Turns a scene's text into test controls by scanning it line by line. A line that starts with a
 * known keyword adds a stream write, sets an exit code or signal, or sets a skip or record flag;
 * any other line is passed over. Writes are kept in line order, each ending in a newline, and
 * their text goes through unescape_control_text. A later EXIT, FAIL or SIGNAL line overwrites the
 * value an earlier one set.
 */
#include "scene_controls.hpp"

#include <charconv>

namespace quarn {

namespace {

// The whole text must be a number. from_chars refuses leading blanks and '+', "12x" fails the end
// check, and an out-of-range value fails through ec.
std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "KEYWORD rest": the rest after one blank, or nullopt when the line is another keyword.
std::optional<std::string_view> argument_of(std::string_view line, std::string_view keyword) {
  // A bare keyword gives an empty argument, so a lone "STDOUT" writes just a newline. Only one
  // blank is eaten: "STDOUT  a" gives " a", while "STDOUTX" matches nothing.
  if (line == keyword) return std::string_view{};
  if (line.size() > keyword.size() && line.substr(0, keyword.size()) == keyword && line[keyword.size()] == ' ') {
    return line.substr(keyword.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string unescape_control_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that is the last character is copied as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[i + 1];
    if (next == '\\') {
      out.push_back('\\');
      ++i;
    } else if (next == 'r') {
      out.push_back('\r');
      ++i;
    } else if (next == 'n') {
      out.push_back('\n');
      ++i;
    } else if (next == 't') {
      out.push_back('\t');
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
      i += 3;
    } else {
      // For an unknown escape only the backslash is copied and i is not advanced, so the next
      // character is copied on the next pass and "\q" stays "\q".
      out.push_back('\\');
    }
  }
  return out;
}

SceneControls read_scene_controls(std::string_view scene) {
  SceneControls controls;
  std::size_t start = 0;
  // The "<=" makes the text after the last newline count as a line even when empty, so an empty
  // scene yields one empty line that matches nothing.
  while (start <= scene.size()) {
    auto end = scene.find('\n', start);
    if (end == std::string_view::npos) end = scene.size();
    std::string_view line = scene.substr(start, end - start);
    // Drops one trailing CR so that CRLF text still compares equal to the keywords.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

    if (auto text = argument_of(line, "STDERR")) {
      controls.writes.push_back({Stream::standard_error, unescape_control_text(*text) + "\n"});
    } else if (auto text = argument_of(line, "STDOUT")) {
      controls.writes.push_back({Stream::standard_output, unescape_control_text(*text) + "\n"});
    } else if (auto count = argument_of(line, "FLOOD")) {
      // Lines on both streams, more than a pipe holds, so a reader that drains only one stalls.
      if (auto n = parse_int(*count); n && *n > 0) {
        std::string block;
        while (block.size() < static_cast<std::size_t>(*n)) block += "quarn flood line of filler text\n";
        controls.writes.push_back({Stream::standard_output, block});
        controls.writes.push_back({Stream::standard_error, block});
      }
    } else if (auto code = argument_of(line, "EXIT")) {
      // An unparsable value is ignored and leaves any earlier value in place.
      if (auto n = parse_int(*code)) controls.exit_code = *n;
    } else if (auto number = argument_of(line, "SIGNAL")) {
      if (auto n = parse_int(*number)) controls.signal = *n;
    } else if (auto rest = argument_of(line, "FAIL")) {
      const auto blank = rest->find(' ');
      const auto code_text = rest->substr(0, blank);
      // "FAIL 3 disk full" sets exit code 3, sets both skips and queues "disk full" plus a newline
      // on stderr. "FAIL 3" sets only the code and skips, and a bad code drops the whole line.
      if (auto n = parse_int(code_text)) {
        controls.exit_code = *n;
        controls.skip_glb = controls.skip_thumbnail = true;
        if (blank != std::string_view::npos) {
          controls.writes.push_back({Stream::standard_error, unescape_control_text(rest->substr(blank + 1)) + "\n"});
        }
      }
    } else if (line == "SKIP glb") {
      controls.skip_glb = true;
    } else if (line == "SKIP thumbnail") {
      controls.skip_thumbnail = true;
    } else if (line == "RECORD") {
      controls.record = true;
    }
  }
  return controls;
}

}  // namespace quarn
