// The page's messages are read by a reader of our own; it must agree with nlohmann's parser
// on every text: the same value (number kinds included) or the same refusal.
#include <gtest/gtest.h>

#include <string>

#include "shell/json_message_reader.hpp"

namespace brassmoor::shell {
namespace {

std::optional<Json> nlohmann_reads(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// An object of `count` keys whose every seventh key repeats an earlier one, and whose values
// are objects of a few keys themselves, some repeating too.
std::string many_keys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    const int key = i % 7 == 6 ? i / 2 : i;
    text += "\"k" + std::to_string(key) + "\":{\"v\":" + std::to_string(i) + ",\"w\":[" + std::to_string(i % 3) +
            "],\"v\":" + std::to_string(-i) + "}";
  }
  return text + "}";
}

TEST(JsonMessageReader, AgreesWithNlohmannOnEveryCase) {
  const std::string cases[] = {
      // many keys: their order, and a repeated key keeps its first place and its last value
      R"({"b":1,"a":2,"b":3})",
      R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"a":11,"k":12,"a":13,"j":14})",
      many_keys(9),
      many_keys(3000),
      // the bridge's own messages
      R"({"id":12,"cmd":"cache_get","args":{"key":"a"}})",
      R"({"id":2,"cmd":"upload","bytes":[0,255,7]})",
      R"( { "id" : 1 , "args" : { } , "list" : [ ] } )",
      "{\"a\":\t\r\n1}",
      // strings: escapes, surrogate pairs, raw UTF-8, and what must be refused
      R"(["\"\\\/\b\f\n\r\t", "\u00e9\u2028\uD83D\uDE00", "caf\u00E9"])",
      "[\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\"]",
      R"(["\uD83D"])",        // a high surrogate alone
      R"(["\uDE00"])",        // a low surrogate alone
      R"(["\uD83D\u0041"])",  // a high surrogate followed by no low one
      R"(["\x"])",            // no such escape
      R"(["\u12G4"])",        // not hex
      "[\"tab\there\"]",      // a raw control character
      "[\"\xff\"]",           // not UTF-8
      "[\"\xc3\"]",           // a cut sequence
      R"(["unterminated)",
      // numbers keep nlohmann's kinds: unsigned, integer, floating point
      "[0, -0, 5, -5, 1.5, -1.5e3, 1E2, 2e-2, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
      "-9223372036854775809, 123456789012345678901234567890]",
      "[1e400]",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      "[1e]",
      "[0x10]",
      "[Infinity]",
      "[NaN]",
      // literals and structure
      "[true,false,null]",
      "[tru]",
      "[nul]",
      "[True]",
      R"({"k":1,"k":2})",  // a repeated key keeps its last value
      "[1,]",
      "{\"a\":1,}",
      "[1 2]",
      "{\"a\" 1}",
      "{1:2}",
      "{'a':1}",
      "[",
      "]",
      "{}",
      "[]",
      "",
      "   ",
      "{} x",
      "[]]",
      "null",
      "\"text\"",
      "42",
  };
  for (const auto& text : cases) {
    const auto expected = nlohmann_reads(text);
    const auto got = read_json_message(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (!expected) continue;
    EXPECT_EQ(*got, *expected) << text;
    EXPECT_EQ(got->dump(), expected->dump()) << text;  // the same number kinds
  }
}

TEST(JsonMessageReader, ReadsAMegabyteArgumentWhole) {
  std::string value;
  for (int i = 0; value.size() < 1024 * 1024; ++i) value += "{\"row\":" + std::to_string(i) + ",\"t\":\"caf\xc3\xa9\"},";
  const std::string text = Json{{"id", 1}, {"cmd", "cache_set"}, {"args", {{"key", "k"}, {"value", value}}}}.dump();
  const auto got = read_json_message(text);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["args"]["value"], value);
}

TEST(JsonMessageReader, RefusesNestingBeyondTheLimitButNotUpToIt) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_json_message(nested(k_max_json_depth)));
  EXPECT_FALSE(read_json_message(nested(k_max_json_depth + 1)));
  EXPECT_FALSE(read_json_message(nested(100000)));
  // A reader of outside answers sets a lower limit.
  EXPECT_TRUE(read_json_message(nested(128), 128));
  EXPECT_EQ(read_json_message(nested(129), 128).error(), "nesting deeper than 128 levels at byte 128");
}

TEST(JsonMessageReader, NamesWhyATextIsRefused) {
  const std::string deep = std::string(k_max_json_depth + 1, '[') + std::string(k_max_json_depth + 1, ']');
  const std::pair<std::string, std::string> cases[] = {
      // what String.prototype.slice makes of an emoji: half of its surrogate pair
      {R"({"id":1,"args":{"v":"x\ud800y"}})", R"(lone surrogate \ud800 in a string at byte 22)"},
      {R"(["\uDE00"])", R"(lone surrogate \uDE00 in a string at byte 2)"},
      {R"(["\ud83d\u0041"])", R"(lone surrogate \ud83d in a string at byte 2)"},
      {R"(["\ud83d)", R"(lone surrogate \ud83d in a string at byte 2)"},
      {deep, "nesting deeper than 512 levels at byte 512"},
      {"[\"caf\xff\"]", "not valid UTF-8 at byte 5"},
      {"[\"tab\there\"]", "control character in a string at byte 5"},
      {R"(["\x"])", "invalid escape at byte 2"},
      {R"(["\u12G4"])", R"(invalid \u escape at byte 2)"},
      {R"(["\u12)", R"(invalid \u escape at byte 2)"},
      {R"(["\ud83d\u0G41"])", R"(invalid \u escape at byte 8)"},  // the second escape's fault
      {R"(["\ud83d\n"])", R"(lone surrogate \ud83d in a string at byte 2)"},
      {R"(["cut \)", "unexpected end of the text"},
      {std::string("[\"a\0b\"]", 7), "not valid UTF-8 at byte 3"},  // the page's texts hold no NUL
      {"[1,]", "unexpected ']' at byte 3"},
      {"{\"a\" 1}", "unexpected '1' at byte 5"},
      {"[\x01]", "unexpected byte 0x01 at byte 1"},
      {"[01]", "unexpected '1' at byte 2"},
      {"[1.]", "invalid number at byte 1"},
      {"[1e400]", "invalid number at byte 1"},
      {"[tru]", "not a JSON value at byte 1"},
      {"{} x", "text after the value at byte 3"},
      {"[", "unexpected end of the text"},
      {R"(["open)", "unexpected end of the text in a string"},
      {"", "unexpected end of the text"},
  };
  for (const auto& [text, reason] : cases) {
    const auto got = read_json_message(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), reason) << text;
  }
}

}  // namespace
}  // namespace brassmoor::shell
