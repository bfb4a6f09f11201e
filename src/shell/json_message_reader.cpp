#include "shell/json_message_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_string.hpp"
#include "common/utf8.hpp"

namespace brassmoor::shell {

namespace {

// The members of one object as they are read. ordered_json's own insert searches every earlier
// key, so a message with many keys cost the square of their number on the window's thread.
// Here a big object's members are gathered as they come and its repeated keys are found at
// its end, by sorting the members' hashes: that walks memory in order, where a hash table
// would reach a random place for every key. A repeated key keeps its first place and takes
// the later value, as ordered_json's operator[] and JSON.parse do.
class ObjectMembers {
 public:
  void add(std::string&& key, Json&& value) {
    if (m_members.size() <= k_scanned) {
      for (auto& [earlier, its_value] : m_members) {
        if (earlier == key) {
          its_value = std::move(value);
          return;
        }
      }
    }
    m_members.emplace_back(std::move(key), std::move(value));
  }

  Json into_object() && {
    std::vector<bool> dropped;
    if (m_members.size() > k_scanned + 1) dropped = merge_repeated_keys();
    Json out = Json::object();
    // Reached as the vector an ordered_json object is: each member is placed once, with no
    // search of the ones before it.
    auto& object = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    object.reserve(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i) {
      if (dropped.empty() || !dropped[i])
        object.emplace_back(std::move(m_members[i].first), std::move(m_members[i].second));
    }
    return out;
  }

 private:
  // Small objects (nearly every object of a message) are searched as they grow.
  static constexpr std::size_t k_scanned = 8;

  // Which members repeat an earlier key; each earlier one has taken the last value of its key.
  std::vector<bool> merge_repeated_keys() {
    // Upper half of the key's hash, lower half the member's position: sorted, equal hashes
    // stand together in the members' order. Positions fit 32 bits: each member takes several
    // bytes of a text under 2^31.
    std::vector<std::uint64_t> order(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i) {
      const auto hash = static_cast<std::uint64_t>(std::hash<std::string_view>{}(m_members[i].first));
      order[i] = (hash & 0xFFFFFFFF00000000u) | static_cast<std::uint64_t>(i);
    }
    std::sort(order.begin(), order.end());
    std::vector<bool> dropped(m_members.size(), false);
    for (std::size_t run = 0; run < order.size();) {
      std::size_t end = run + 1;
      while (end < order.size() && order[end] >> 32 == order[run] >> 32) ++end;
      for (std::size_t a = run; a + 1 < end; ++a) {
        const std::size_t first = order[a] & 0xFFFFFFFF;
        if (dropped[first]) continue;
        for (std::size_t b = a + 1; b < end; ++b) {
          const std::size_t later = order[b] & 0xFFFFFFFF;
          if (dropped[later] || m_members[later].first != m_members[first].first) continue;
          m_members[first].second = std::move(m_members[later].second);
          dropped[later] = true;
        }
      }
      run = end;
    }
    return dropped;
  }

  // Gathered in blocks, so a member is never moved again while the object grows.
  std::deque<std::pair<std::string, Json>> m_members;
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
    skip_space();
    if (!at_end() && peek() == '}') {
      ++m_at;
      out = Json::object();
      return true;
    }
    ObjectMembers members;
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
      out = std::move(members).into_object();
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
    const std::string_view number = m_text.substr(start, m_at - start);
    // Integers as nlohmann types them: unsigned from 0 up, signed below; the rest (fractions,
    // exponents, integers past 64 bits) nlohmann reads itself, so every kind stays as it was.
    if (number.find_first_of(".eE") == std::string_view::npos) {
      if (number.front() == '-') {
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec == std::errc() && end == number.data() + number.size()) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec == std::errc() && end == number.data() + number.size()) {
          out = value;
          return true;
        }
      }
    }
    out = Json::parse(number, nullptr, false);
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
