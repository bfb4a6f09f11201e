#include "shell/page_messages.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/utf8.hpp"

namespace brassmoor::shell {

namespace {

constexpr std::string_view k_receive_open = "window.__BRASSMOOR_IPC_RECEIVE__(";
constexpr std::string_view k_receive_close = ");";

enum class Framing { message, script };

// Eight bytes at a time through the ASCII runs that do hold a quote or a line break.
constexpr std::uint64_t k_highs = 0x8080808080808080;

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Sixteen bytes at a time through the plain runs: GCC's vector types keep this one portable
// loop (SSE2 on x86-64, NEON on ARM) instead of intrinsics per target.
using Bytes16 = signed char __attribute__((vector_size(16)));

// Whether any of 16 bytes from `at` is a control character, a quote, a backslash or not ASCII.
bool block_needs_look(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  // Signed, bytes from 0x80 up are negative: one comparison finds them and the control ones.
  const Bytes16 marks = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The length of the plain run `text` starts with: bytes written into a literal as they are.
std::size_t plain_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i + 16 <= text.size() && !block_needs_look(text.data() + i)) i += 16;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// The length of the ASCII run `text` starts with.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t i = plain_prefix(text);
  while (i + 8 <= text.size() && (load_word(text.data() + i) & k_highs) == 0) i += 8;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// A valid UTF-8 string written as nlohmann writes it with ensure_ascii off (short escapes,
// \u00XX for other control characters), plus the two line separators; plain runs are copied
// whole, which makes a megabyte answer a memcpy rather than a walk through a UTF-8 decoder.
void append_string_literal(std::string& out, std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A data URL is one plain run: found here, it is copied below in one piece.
    i += plain_prefix(text.substr(i));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0xE2) continue;
    if (c == 0xE2) {
      if (i + 2 >= text.size() || text[i + 1] != '\x80' || (text[i + 2] != '\xA8' && text[i + 2] != '\xA9')) continue;
      out.append(text, run, i - run);
      out.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
      run = i + 1;
      continue;
    }
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(k_hex[c >> 4]);
        out.push_back(k_hex[c & 0xF]);
    }
  }
  out.append(text, run, std::string_view::npos);
  out.push_back('"');
}

// Room for a literal of `size` bytes of text with a few escapes; more only when it has many.
std::size_t literal_room(std::size_t size) { return size + size / 8 + 2; }

// The text of a string value that can be written as is, or null.
const std::string* valid_utf8_string(const Json& value) {
  if (!value.is_string()) return nullptr;
  const auto& text = value.get_ref<const std::string&>();
  // The first byte past an ASCII run starts a character, so validation may start there.
  const std::size_t ascii = ascii_prefix(text);
  return ascii == text.size() || is_valid_utf8(std::string_view(text).substr(ascii)) ? &text : nullptr;
}

// A string that is one plain run (a data URL): valid as it is, and its literal is the text in
// quotes, so it needs neither a validation nor a walk of its own.
const std::string* plain_string(const Json& value) {
  if (!value.is_string()) return nullptr;
  const auto& text = value.get_ref<const std::string&>();
  return plain_prefix(text) == text.size() ? &text : nullptr;
}

// The envelope is written by hand around the one value, and a valid UTF-8 string (a data URL,
// a file's text) is written straight into it, so a large answer is walked once and copied
// once, into the text that goes to the page (the delivery script itself when `framing` asks).
// The text is written in `text`'s memory, which is reused when it has the room.
std::string envelope(std::string_view head, const Json& value, std::string_view key, Framing framing,
                     std::string text = {}) {
  const std::string* plain = plain_string(value);
  const std::string* valid = plain != nullptr ? plain : valid_utf8_string(value);
  const std::string body = valid != nullptr ? std::string() : script_json(value);
  const bool script = framing == Framing::script;
  text.clear();
  text.reserve((script ? k_receive_open.size() + k_receive_close.size() : 0) + head.size() + key.size() +
               (plain != nullptr   ? plain->size() + 2
                : valid != nullptr ? literal_room(valid->size())
                                   : body.size()) +
               8);
  if (script) text.append(k_receive_open);
  text.append(head);
  text.append(",\"");
  text.append(key);
  text.append("\":");
  if (plain != nullptr) {
    text.push_back('"');
    text.append(*plain);
    text.push_back('"');
  } else if (valid != nullptr) {
    append_string_literal(text, *valid);
  } else {
    text.append(body);
  }
  text.push_back('}');
  if (script) text.append(k_receive_close);
  return text;
}

}  // namespace

std::string script_json(const Json& value) {
  if (const std::string* plain = plain_string(value)) {
    std::string out;
    out.reserve(plain->size() + 2);
    out.push_back('"');
    out.append(*plain);
    out.push_back('"');
    return out;
  }
  if (const std::string* plain = valid_utf8_string(value)) {
    std::string out;
    out.reserve(literal_room(plain->size()));
    append_string_literal(out, *plain);
    return out;
  }
  // ensure_ascii off: \uXXXX for every non-ASCII character made answers up to six times their
  // size and cost the page a second decoding.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // U+2028 is E2 80 A8 and U+2029 is E2 80 A9 in UTF-8; only string contents can hold them.
  const char* at = static_cast<const char*>(std::memchr(text.data(), '\xE2', text.size()));
  if (at == nullptr) return text;
  std::string escaped;
  escaped.reserve(text.size() + 16);
  std::size_t run = 0;
  for (std::size_t i = static_cast<std::size_t>(at - text.data()); i + 2 < text.size(); ++i) {
    if (text[i] != '\xE2' || text[i + 1] != '\x80' || (text[i + 2] != '\xA8' && text[i + 2] != '\xA9')) continue;
    escaped.append(text, run, i - run);
    escaped.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    i += 2;
    run = i + 1;
  }
  escaped.append(text, run, std::string::npos);
  return escaped;
}

namespace {

std::string reply_head(std::uint64_t id, bool ok) {
  return "{\"kind\":\"reply\",\"id\":" + std::to_string(id) + (ok ? ",\"ok\":true" : ",\"ok\":false");
}

std::string channel_head(std::uint64_t channel, std::uint64_t seq) {
  return "{\"kind\":\"channel\",\"channel\":" + std::to_string(channel) + ",\"seq\":" + std::to_string(seq);
}

}  // namespace

std::string reply_resolved(std::uint64_t id, const Json& value) {
  return envelope(reply_head(id, true), value, "value", Framing::message);
}

std::string reply_rejected(std::uint64_t id, const std::string& text) {
  return envelope(reply_head(id, false), Json(text), "error", Framing::message);
}

std::string channel_message(std::uint64_t channel, std::uint64_t seq, const Json& message) {
  return envelope(channel_head(channel, seq), message, "message", Framing::message);
}

std::string reply_resolved_script(std::uint64_t id, const Json& value, std::string buffer) {
  return envelope(reply_head(id, true), value, "value", Framing::script, std::move(buffer));
}

std::string channel_message_script(std::uint64_t channel, std::uint64_t seq, const Json& message) {
  return envelope(channel_head(channel, seq), message, "message", Framing::script);
}

std::string channel_end(std::uint64_t channel, std::uint64_t seq) {
  return "{\"kind\":\"channel\",\"channel\":" + std::to_string(channel) + ",\"seq\":" + std::to_string(seq) +
         ",\"end\":true}";
}

std::string delivery_script(const std::string& message_text) {
  std::string script;
  script.reserve(k_receive_open.size() + message_text.size() + k_receive_close.size());
  script.append(k_receive_open);
  script.append(message_text);
  script.append(k_receive_close);
  return script;
}

}  // namespace brassmoor::shell
