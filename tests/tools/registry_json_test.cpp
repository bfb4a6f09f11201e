/*
 * Checks the registry's JSON text both ways: format_registry_json must give one exact layout, with
 * slugs in byte order and strings escaped, and parse_registry_json must read it back, accept some
 * lenient shapes, and refuse bad text with a message naming the fault, its line and its column.
 * Columns count from 1 and mark the last character read when the fault is found, so an empty input
 * reports column 0.
 */
#include "tools/registry_json.hpp"

#include <gtest/gtest.h>

#include "support/scoped_locale.hpp"

namespace brassmoor {
namespace {

TEST(RegistryJson, EmptyRegistryIsThreeLinesWithoutFinalLineFeed) {
  // No line feed follows the last brace, and the empty map stays inline as {} rather than opening
  // a block.
  EXPECT_EQ(format_registry_json({}), "{\n  \"tools\": {}\n}");
}

TEST(RegistryJson, WritesSlugsInByteOrderWithEscapedEntries) {
  InstallRegistry registry;
  // Though inserted first, quarn is written second: byte order puts 'Z' (0x5A) before 'q' (0x71).
  registry.tools["quarn"] = {"1.2.0", "bin\\quarn.exe", "2026-12-16T06:09:24Z"};
  registry.tools["Zed"] = {"0.1", "zed/\xC3\xA9t\xC3\xA9", "2026-01-02T03:04:05Z"};
  const std::string expected =
      "{\n"
      "  \"tools\": {\n"
      "    \"Zed\": {\n"
      "      \"version\": \"0.1\",\n"
      "      \"entry\": \"zed/\xC3\xA9t\xC3\xA9\",\n"
      "      \"installedAt\": \"2026-01-02T03:04:05Z\"\n"
      "    },\n"
      "    \"quarn\": {\n"
      "      \"version\": \"1.2.0\",\n"
      "      \"entry\": \"bin\\\\quarn.exe\",\n"
      "      \"installedAt\": \"2026-12-16T06:09:24Z\"\n"
      "    }\n"
      "  }\n"
      "}";
  // The backslash in quarn's entry is written doubled, while the bytes above 0x7F in Zed's entry
  // pass through unescaped.
  EXPECT_EQ(format_registry_json(registry), expected);
  auto back = parse_registry_json(expected);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->tools.at("quarn").entry, "bin\\quarn.exe");
  EXPECT_EQ(back->tools.at("Zed").entry, "zed/\xC3\xA9t\xC3\xA9");
}

TEST(RegistryJson, ControlCharactersUseShortOrLowerHexEscapes) {
  InstallRegistry registry;
  registry.tools["a"] = {"1", "x\t\x01\x1f/y", "t"};
  const std::string text = format_registry_json(registry);
  EXPECT_NE(text.find(R"("entry": "x\t\u0001\u001f/y")"), std::string::npos) << text;
}

TEST(RegistryJson, LenientForms) {
  struct Case {
    const char* name;
    const char* text;
    const char* slug;
    const char* version;
  };
  // Shapes the reader takes besides the written one: a one-element array as root, a record as an
  // array of version, entry and installedAt in that order, unknown keys skipped whatever they
  // hold, a repeated slug where the last one read wins, keys written with escapes, and blanks
  // around the root.
  const Case cases[] = {
      {"array root", R"([{"a": {"version": "1", "entry": "e", "installedAt": "t"}}])", "a", "1"},
      {"array records", R"({"tools": {"a": ["2", "e", "t"]}})", "a", "2"},
      {"unknown keys skipped",
       R"({"x": [1, {"y": null}], "tools": {"a": {"z": {}, "version": "3", "entry": "e", "installedAt": "t"}}})", "a",
       "3"},
      {"later duplicate slug wins", R"({"tools": {"a": ["1","e","t"], "a": ["4","e","t"]}})", "a", "4"},
      {"escaped key names", R"({"\u0074ools": {"a": {"version": "5", "entry": "e", "installedAt": "t"}}})", "a", "5"},
      {"blank around root", " \r\n\t{\"tools\": {\"a\": [\"6\",\"e\",\"t\"]}}\n ", "a", "6"},
  };
  for (const auto& c : cases) {
    auto read = parse_registry_json(c.text);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read->tools.at(c.slug).version, c.version) << c.name;
  }
}

TEST(RegistryJson, RefusalsNameTheFaultAndItsPosition) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  // A registry whose tools are one 15 MiB string: the text shows the string's start only.
  const std::string long_tools = R"({"tools": ")" + std::string(15 << 20, 'x') + "\"}";
  // The text is 11 characters, then the string, then 2 more, so size - 1 is the column of the
  // string's closing quote, reached once the whole string has been read.
  const std::string long_tools_message = "invalid type: string \"" + std::string(100, 'x') +
                                         "\xE2\x80\xA6\", expected a map at line 1 column " +
                                         std::to_string(long_tools.size() - 1);
  const Case cases[] = {
      {"long string", long_tools.c_str(), long_tools_message.c_str()},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"blanks only", "  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"empty object lacks tools", "{}", "missing field `tools` at line 1 column 2"},
      {"record lacks entry", "{\n  \"tools\": {\n    \"a\": {\"version\": \"1\", \"installedAt\": \"t\"}\n  }\n}",
       "missing field `entry` at line 3 column 45"},
      {"first missing field named", R"({"tools": {"a": {"installedAt": "t"}}})",
       "missing field `version` at line 1 column 36"},
      {"byte-order mark", "\xEF\xBB\xBF{\"tools\": {}}", "expected value at line 1 column 1"},
      {"trailing characters", "{\"tools\": {}}\nx", "trailing characters at line 2 column 1"},
      {"duplicate field", R"({"tools": {"a": {"version": "1", "version": "2"}}})",
       "duplicate field `version` at line 1 column 42"},
      {"duplicate tools", R"({"tools": {}, "tools": {}})", "duplicate field `tools` at line 1 column 21"},
      {"number root", "5", "invalid type: integer `5`, expected struct InstallRegistry at line 1 column 1"},
      {"string field value", R"({"tools": {"a": {"version": 1.5}}})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 31"},
      {"null field value", R"({"tools": {"a": ["1", null, "t"]}})",
       "invalid type: null, expected a string at line 1 column 26"},
      {"record is a string", R"({"tools": {"a": "x"}})",
       "invalid type: string \"x\", expected struct RegistryRecord at line 1 column 19"},
      {"tools not a map", R"({"tools": []})", "invalid type: sequence, expected a map at line 1 column 11"},
      {"short root array", "[]", "invalid length 0, expected struct InstallRegistry with 1 element at line 1 column 2"},
      {"short record array", R"({"tools": {"a": ["1", "e"]}})",
       "invalid length 2, expected struct RegistryRecord with 3 elements at line 1 column 26"},
      {"long record array", R"({"tools": {"a": ["1", "e", "t", "u"]}})", "trailing characters at line 1 column 33"},
      {"unterminated object", "{\"tools\": {\"a\": [\"1\", \"e\", \"t\"]}\n",
       "EOF while parsing an object at line 1 column 33"},
      {"missing colon", R"({"tools" {}})", "expected `:` at line 1 column 10"},
      {"missing comma", R"({"tools": {} "x": 1})", "expected `,` or `}` at line 1 column 14"},
      {"trailing comma", R"({"tools": {},})", "trailing comma at line 1 column 14"},
      {"bad literal", R"({"x": nul, "tools": {}})", "expected ident at line 1 column 10"},
      {"bad escape", R"({"tools": {"a\q": []}})", "invalid escape at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto read = parse_registry_json(c.text);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.message) << c.name;
  }
}

// A German locale reads "2.25" as 2 in strtod: the texts quote the file's number whatever the
// locale, and a number past double's range as ever (infinite when huge, zero when tiny).
TEST(RegistryJson, RefusalsQuoteTheNumberInAGermanLocale) {
  BRASSMOOR_IN_LOCALE("de_DE.UTF-8");
  // tiny is about 1e-401 and huge about 1e400, both written out in full with no exponent.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = "1" + std::string(400, '0') + ".5";
  // Each number is shown as a double prints: -0.5e1 as -5.0, 1E+2 as 100.0, an integer too large
  // for 64 bits as a double, and huge with e-800 scales to about 1e-400 before its range is
  // judged, so it shows 0.0.
  const std::pair<std::string, std::string> cases[] = {
      {"2.25", "2.25"},
      {"-0.5e1", "-5.0"},
      {"1E+2", "100.0"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1e99999999999999999999999", "inf"},
      {tiny, "0.0"},
      {huge, "inf"},
      {huge + "e-800", "0.0"},
  };
  for (const auto& [number, shown] : cases) {
    const std::string head = R"({"tools": {"a": {"version": )";
    auto read = parse_registry_json(head + number + "}}}");
    ASSERT_FALSE(read) << number;
    // The column is the number's last digit: the head is 28 characters, so 2.25 ends at 28 + 4 =
    // 32.
    EXPECT_EQ(read.error(), "invalid type: floating point `" + shown + "`, expected a string at line 1 column " +
                                std::to_string(head.size() + number.size()))
        << number;
  }
}

}  // namespace
}  // namespace brassmoor
