#include "shell/json_message_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>

#include "common/json_string.hpp"
#include "common/utf8.hpp"

namespace brassmoor::shell {

namespace {

// The members of one object as they are read. ordered_json's own insert searches every earlier
// key, so a message with many keys cost the square of their number on the window's thread;
// here each key is found through a hash of the members' keys once the object has more than a
// few. A repeated key keeps its first place and takes the later value, as ordered_json's
// operator[] and JSON.parse do.
class ObjectMembers {
 public:
  // Members are reached as the vector an ordered_json object is, by position.
  using Members = Json::object_t::Container;

  explicit ObjectMembers(Json::object_t& object)
      : m_members(object), m_index(0, KeyHash{&m_members}, KeyEqual{&m_members}) {}

  void add(std::string&& key, Json&& value) {
    m_members.emplace_back(std::move(key), std::move(value));
    const std::size_t added = m_members.size() - 1;
    if (added < k_scanned) {
      for (std::size_t i = 0; i < added; ++i) {
        if (m_members[i].first == m_members[added].first) return keep_later_value(i);
      }
      return;
    }
    if (added == k_scanned) {
      for (std::size_t i = 0; i < added; ++i) m_index.insert(i);
    }
    if (const auto [earlier, inserted] = m_index.insert(added); !inserted) keep_later_value(*earlier);
  }

 private:
  // Small objects (nearly every object of a message) are cheaper to search than to hash.
  static constexpr std::size_t k_scanned = 8;

  // The hash set holds member positions and compares them by their keys.
  struct KeyHash {
    const Members* members;
    std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>{}((*members)[i].first); }
  };
  struct KeyEqual {
    const Members* members;
    bool operator()(std::size_t a, std::size_t b) const { return (*members)[a].first == (*members)[b].first; }
  };

  // The member just added repeats the key at `earlier`.
  void keep_later_value(std::size_t earlier) {
    m_members[earlier].second = std::move(m_members.back().second);
    m_members.pop_back();
  }

  Members& m_members;
  std::unordered_set<std::size_t, KeyHash, KeyEqual> m_index;
};

class Reader {
 public:
  Reader(std::string_view text, int max_depth) : m_text(text), m_max_depth(max_depth) {}

  Result<Json> document() {
    skip_space();
    Json value;
    if (!read_value(value, 0)) return fail(std::move(m_error));
    skip_space();
    if (m_at != m_text.size()) return fail("text after the value at byte " + std::to_string(m_at));
    return value;
  }

  Result<std::string> string_at(std::size_t& at) {
    m_at = at;
    if (at_end() || peek() != '"') return fail("no string at byte " + std::to_string(at));
    std::string out;
    if (!read_string(out)) return fail(std::move(m_error));
    at = m_at;
    return out;
  }

 private:
  // Records why the text is refused (the first reason found) and gives false to return.
  bool refuse(std::string reason) {
    if (m_error.empty()) m_error = std::move(reason);
    return false;
  }

  bool refuse_here(std::string_view what) {
    if (at_end()) return refuse("unexpected end of the text");
    return refuse(std::string(what) + " at byte " + std::to_string(m_at));
  }

  // The byte at `m_at`, named for a person reading the reason.
  bool refuse_unexpected() {
    if (at_end()) return refuse("unexpected end of the text");
    const auto c = static_cast<unsigned char>(peek());
    char shown[16];
    if (c >= 0x20 && c < 0x7F) std::snprintf(shown, sizeof shown, "'%c'", c);
    else std::snprintf(shown, sizeof shown, "byte 0x%02X", c);
    return refuse(std::string("unexpected ") + shown + " at byte " + std::to_string(m_at));
  }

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

  bool keyword(std::string_view word) { return literal(word) || refuse_here("not a JSON value"); }

  bool read_value(Json& out, int depth) {
    if (at_end()) return refuse("unexpected end of the text");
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
        return keyword("true");
      case 'f':
        out = false;
        return keyword("false");
      case 'n':
        out = nullptr;
        return keyword("null");
      default:
        return read_number(out);
    }
  }

  bool refuse_nesting() {
    return refuse("nesting deeper than " + std::to_string(m_max_depth) + " levels at byte " + std::to_string(m_at));
  }

  bool read_object(Json& out, int depth) {
    if (depth > m_max_depth) return refuse_nesting();
    ++m_at;  // {
    out = Json::object();
    ObjectMembers members(out.get_ref<Json::object_t&>());
    skip_space();
    if (!at_end() && peek() == '}') {
      ++m_at;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_end() || peek() != '"') return refuse_unexpected();
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (at_end() || peek() != ':') return refuse_unexpected();
      ++m_at;
      skip_space();
      Json value;
      if (!read_value(value, depth)) return false;
      members.add(std::move(key), std::move(value));
      skip_space();
      if (at_end()) return refuse_unexpected();
      if (peek() == ',') {
        ++m_at;
        continue;
      }
      if (peek() != '}') return refuse_unexpected();
      ++m_at;
      return true;
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > m_max_depth) return refuse_nesting();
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
      if (at_end()) return refuse_unexpected();
      if (peek() == ',') {
        ++m_at;
        continue;
      }
      if (peek() != ']') return refuse_unexpected();
      ++m_at;
      return true;
    }
  }

  // The text after an opening quote, up to and past its closing quote.
  bool read_string(std::string& out) {
    const JsonStringEnd end = decode_json_string(m_text, m_at + 1, out);
    m_at = end.at;
    switch (end.fault) {
      case JsonStringFault::none:
        return true;
      case JsonStringFault::unterminated:
        return refuse("unexpected end of the text in a string");
      case JsonStringFault::control_character:
        return refuse_here("control character in a string");
      case JsonStringFault::unknown_escape:
        return refuse("invalid escape at byte " + std::to_string(end.escape));
      case JsonStringFault::escape_cut_short:
        // Cut right after the backslash, or inside the digits of a \u escape.
        if (end.at == end.escape + 1) return refuse("unexpected end of the text");
        return refuse_bad_hex(end.escape);
      case JsonStringFault::bad_hex_digit:
        return refuse_bad_hex(end.escape);
      default:
        return refuse("lone surrogate " + std::string(m_text.substr(end.escape, 6)) + " in a string at byte " +
                      std::to_string(end.escape));
    }
  }

  bool refuse_bad_hex(std::size_t escape) { return refuse("invalid \\u escape at byte " + std::to_string(escape)); }

  bool digits() {
    const std::size_t start = m_at;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++m_at;
    return m_at > start;
  }

  bool read_number(Json& out) {
    const std::size_t start = m_at;
    if (!at_end() && peek() == '-') ++m_at;
    if (at_end()) return refuse("unexpected end of the text");
    if (peek() == '0') {
      ++m_at;
    } else if (!digits()) {
      // Not a number, and nothing else a value starts with.
      m_at = start;
      return refuse_unexpected();
    }
    if (!at_end() && peek() == '.') {
      ++m_at;
      if (!digits()) return refuse_number(start);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++m_at;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++m_at;
      if (!digits()) return refuse_number(start);
    }
    // nlohmann decides the kind (unsigned, integer, floating point) exactly as it always has.
    out = Json::parse(m_text.substr(start, m_at - start), nullptr, false);
    return !out.is_discarded() || refuse_number(start);
  }

  bool refuse_number(std::size_t start) { return refuse("invalid number at byte " + std::to_string(start)); }

  std::string_view m_text;
  int m_max_depth;
  std::size_t m_at = 0;
  std::string m_error;
};

}  // namespace

Result<Json> read_json_message(std::string_view text, int max_depth) {
  // The page's texts reach us as C strings: a NUL byte is no character of theirs.
  if (const std::size_t bad = invalid_utf8_offset(text, Utf8Nul::refused); bad != std::string_view::npos)
    return fail("not valid UTF-8 at byte " + std::to_string(bad));
  return Reader(text, max_depth).document();
}

Result<std::string> read_json_string_at(std::string_view text, std::size_t& at) {
  return Reader(text, k_max_json_depth).string_at(at);
}

}  // namespace brassmoor::shell
