#include "shell/json_message_reader.hpp"

#include <glib.h>

#include <cstdint>
#include <string>

namespace brassmoor::shell {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  std::optional<Json> document() {
    skip_space();
    Json value;
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    if (m_at != m_text.size()) return std::nullopt;
    return value;
  }

 private:
  bool at_end() const { return m_at >= m_text.size(); }
  char peek() const { return m_text[m_at]; }

  void skip_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++m_at;
    }
  }

  bool literal(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }

  bool read_value(Json& out, int depth) {
    if (at_end()) return false;
    switch (peek()) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return read_number(out);
    }
  }

  bool read_object(Json& out, int depth) {
    if (depth > k_max_json_depth) return false;
    ++m_at;  // {
    out = Json::object();
    skip_space();
    if (!at_end() && peek() == '}') {
      ++m_at;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_end() || peek() != '"') return false;
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (at_end() || peek() != ':') return false;
      ++m_at;
      skip_space();
      Json value;
      if (!read_value(value, depth)) return false;
      out[std::move(key)] = std::move(value);  // a repeated key keeps its last value
      skip_space();
      if (at_end()) return false;
      if (peek() == ',') {
        ++m_at;
        continue;
      }
      if (peek() != '}') return false;
      ++m_at;
      return true;
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > k_max_json_depth) return false;
    ++m_at;  // [
    out = Json::array();
    skip_space();
    if (!at_end() && peek() == ']') {
      ++m_at;
      return true;
    }
    for (;;) {
      skip_space();
      Json value;
      if (!read_value(value, depth)) return false;
      out.push_back(std::move(value));
      skip_space();
      if (at_end()) return false;
      if (peek() == ',') {
        ++m_at;
        continue;
      }
      if (peek() != ']') return false;
      ++m_at;
      return true;
    }
  }

  bool read_hex4(unsigned& code) {
    if (m_text.size() - m_at < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_at++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool read_escape(std::string& out) {
    if (at_end()) return false;
    const char e = m_text[m_at++];
    switch (e) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    unsigned code = 0;
    if (!read_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate with no high one
    if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned low = 0;
      if (!literal("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  // The text after an opening quote, up to and past its closing quote.
  bool read_string(std::string& out) {
    ++m_at;  // "
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t run = m_at;
    for (;;) {
      // Plain characters are taken as one run; the text was checked for UTF-8 up front.
      while (m_at < size) {
        const auto c = static_cast<unsigned char>(data[m_at]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++m_at;
      }
      if (m_at >= size) return false;
      out.append(data + run, m_at - run);
      const char c = data[m_at];
      if (c == '"') {
        ++m_at;
        return true;
      }
      if (c != '\\') return false;  // a raw control character
      ++m_at;
      if (!read_escape(out)) return false;
      run = m_at;
    }
  }

  bool digits() {
    const std::size_t start = m_at;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++m_at;
    return m_at > start;
  }

  bool read_number(Json& out) {
    const std::size_t start = m_at;
    if (!at_end() && peek() == '-') ++m_at;
    if (at_end()) return false;
    if (peek() == '0') {
      ++m_at;
    } else if (!digits()) {
      return false;
    }
    if (!at_end() && peek() == '.') {
      ++m_at;
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++m_at;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++m_at;
      if (!digits()) return false;
    }
    // nlohmann decides the kind (unsigned, integer, floating point) exactly as it always has.
    out = Json::parse(m_text.substr(start, m_at - start), nullptr, false);
    return !out.is_discarded();
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::optional<Json> read_json_message(std::string_view text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  return Reader(text).document();
}

}  // namespace brassmoor::shell
