// The one JSON string decoder and the one UTF-8 validator, and the words the record reader
// gives each string fault and each long value it names.
#include <gtest/gtest.h>

#include <string>

#include "common/json_reader.hpp"
#include "common/json_string.hpp"
#include "common/utf8.hpp"

namespace brassmoor {
namespace {

TEST(JsonString, DecodesEscapesAndSurrogatePairsUpToTheClosingQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("plain" tail)", "plain"},
      {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
      {R"("caf\u00E9 \u2028 \uD83D\uDE00")", "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80"},
      {"\"raw \xc3\xa9 \x7f\"", "raw \xc3\xa9 \x7f"},
      {R"("")", ""},
  };
  for (const auto& [text, decoded] : cases) {
    std::string out;
    // Decoding starts at index 1, past the opening quote, and stops after the closing one, so the
    // " tail" is left unread. Raw bytes from 0x7f upward pass through, unlike the raw tab refused
    // below.
    const JsonStringEnd end = decode_json_string(text, 1, out);
    EXPECT_EQ(end.fault, JsonStringFault::none) << text;
    EXPECT_EQ(out, decoded) << text;
    EXPECT_EQ(text[end.at - 1], '"') << text;  // just past the closing quote
  }
}

TEST(JsonString, NamesEachFaultWithTheByteThatShowedItAndItsEscape) {
  struct Case {
    std::string text;
    JsonStringFault fault;
    std::size_t at;
    std::size_t escape;
  };
  using F = JsonStringFault;
  const Case cases[] = {
      {R"("open)", F::unterminated, 5, 0},
      {R"("cut \)", F::escape_cut_short, 6, 5},
      {R"("\u12)", F::escape_cut_short, 5, 1},
      {"\"tab\there\"", F::control_character, 4, 0},
      {R"("\q")", F::unknown_escape, 2, 1},
      {R"("\u12G4")", F::bad_hex_digit, 5, 1},
      {R"("\uDE00")", F::lone_trailing_surrogate, 6, 1},   // its last digit
      {R"("\uD83D")", F::lone_leading_surrogate, 6, 1},    // followed by no \u at all
      {R"("\uD83D\n")", F::lone_leading_surrogate, 6, 1},  // another escape is no partner
      {R"("\uD83D\u0G41")", F::bad_hex_digit, 10, 7},      // the fault is the second escape's
      {R"("\uD83D\u)", F::escape_cut_short, 9, 7},
      {R"("\uD83D\u0041")", F::unpaired_leading_surrogate, 12, 1},  // the second's last digit
  };
  for (const auto& c : cases) {
    std::string out;
    const JsonStringEnd end = decode_json_string(c.text, 1, out);
    EXPECT_EQ(end.fault, c.fault) << c.text;
    EXPECT_EQ(end.at, c.at) << c.text;
    // Unterminated text and raw control characters involve no escape, so no escape index is
    // compared for them.
    if (c.fault != F::unterminated && c.fault != F::control_character) {
      EXPECT_EQ(end.escape, c.escape) << c.text;
    }
  }
}

TEST(JsonReader, TellsEachStringFaultInItsOwnWords) {
  // Columns count from 1. An escape fault the decoder finds at index 2, as in \q, is reported at
  // column 3. Running out of text is reported at the last character, column 6 for the
  // six-character cut text.
  const std::pair<std::string, std::string> cases[] = {
      {R"("open)", "EOF while parsing a string at line 1 column 5"},
      {R"("cut \)", "EOF while parsing a string at line 1 column 6"},
      {R"("cut \u12)", "EOF while parsing a string at line 1 column 9"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {"\"tab\there\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {R"("\uDE00")", "invalid unicode code point at line 1 column 7"},
      {R"("\uD83D")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD83D)", "EOF while parsing a string at line 1 column 7"},  // the text ends at its last digit
      {R"("\uD83D\)", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD83D\u00)", "EOF while parsing a string at line 1 column 11"},
      {R"("\uD83D\u0G41")", "invalid escape at line 1 column 11"},
      {R"("\uD83D\u0041)", "lone leading surrogate in hex escape at line 1 column 13"},
  };
  for (const auto& [text, message] : cases) {
    JsonReader reader(text);
    const auto read = reader.read_string();
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
  // A string read whole leaves the reader at its closing quote.
  JsonReader reader(R"("\uD83D\uDE00" x)");
  // The surrogate pair decodes to a single four-byte sequence.
  EXPECT_EQ(reader.read_string().value(), "\xf0\x9f\x98\x80");
  // finish skips the blank and names the x: the closing quote is column 14, the blank 15 and the x
  // 16.
  EXPECT_EQ(reader.finish().error(), "trailing characters at line 1 column 16");
}

TEST(JsonReader, ATypeErrorShowsTheStartOfALongValueAndTheRestOfItsTextExact) {
  static constexpr std::string_view fields[] = {"name"};
  // read_struct wants an object with the field "name". Given a bare string, it refuses with a type
  // error that quotes the start of that string.
  const auto read = [](const std::string& text) {
    JsonReader reader(text);
    return read_struct(reader, "Record", fields, [&](std::size_t) -> Status {
      TRY_OK(reader.read_string());
      return ok();
    });
  };
  // The bytes the message adds after a value's cut start.
  const std::string mark = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";
  const std::string grin = "\xF0\x9F\x98\x80";
  const auto times = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The column is that of the closing quote. 100 x's plus two quotes end at 102. 150 two-byte
  // characters take 300 bytes plus quotes, so 302, yet 100 characters are shown. 120 six-character
  // escapes end at 722. In the last case, the 5 sits 17 columns past the key's length: two before
  // the key and fifteen after it.
  const Case cases[] = {
      {"a hundred characters appear whole", "\"" + std::string(100, 'x') + "\"",
       "invalid type: string \"" + std::string(100, 'x') + "\", expected struct Record at line 1 column 102"},
      {"one more is cut after a hundred", "\"" + std::string(101, 'x') + "\"",
       "invalid type: string \"" + std::string(100, 'x') + mark + "\", expected struct Record at line 1 column 103"},
      {"a megabyte string: its start, and the position of its end", "\"" + std::string(1 << 20, 'x') + "\"",
       "invalid type: string \"" + std::string(100, 'x') + mark + "\", expected struct Record at line 1 column " +
           std::to_string((1 << 20) + 2)},
      {"characters, not bytes, are counted", "\"" + times(e_acute, 150) + "\"",
       "invalid type: string \"" + times(e_acute, 100) + mark + "\", expected struct Record at line 1 column 302"},
      {"a cut never splits a sequence", "\"" + std::string(99, 'a') + times(grin, 2) + "\"",
       "invalid type: string \"" + std::string(99, 'a') + grin + mark +
           "\", expected struct Record at line 1 column 109"},
      {"escapes are counted once decoded", "\"" + times("\\u00e9", 120) + "\"",
       "invalid type: string \"" + times(e_acute, 100) + mark + "\", expected struct Record at line 1 column 722"},
      {"quotes in the start are escaped", "\"" + times("\\\"", 120) + "\"",
       "invalid type: string \"" + times("\\\"", 100) + mark + "\", expected struct Record at line 1 column 242"},
      {"a long key is no part of the text", "{\"" + std::string(1 << 20, 'k') + "\": 1, \"name\": 5}",
       "invalid type: integer `5`, expected a string at line 1 column " + std::to_string((1 << 20) + 17)},
  };
  for (const auto& c : cases) {
    const auto refused = read(c.text);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.message) << c.name;
  }
}

TEST(Utf8, FindsTheFirstByteOfTheFirstBadSequence) {
  const std::string ascii(40, 'a');  // long enough for the eight-byte path
  // The offset is the lead byte of the first bad sequence. "ab" before it gives 42, and a valid
  // three-byte sequence before the 40 ASCII bytes gives 43.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", std::string::npos},
      {ascii + "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf", std::string::npos},
      {ascii + "\x80", 40},                    // a continuation byte with no lead
      {ascii + "\xc0\xaf", 40},                // overlong '/'
      {ascii + "\xc1\xbf", 40},                // overlong
      {ascii + "ab\xe0\x9f\xbf", 42},          // overlong below U+0800
      {ascii + "\xed\xa0\x80", 40},            // a surrogate
      {ascii + "\xf0\x8f\xbf\xbf", 40},        // overlong below U+10000
      {ascii + "\xf4\x90\x80\x80", 40},        // above U+10FFFF
      {ascii + "\xf5\x80\x80\x80", 40},        // no such lead
      {ascii + "\xff", 40},                    // no such lead
      {"x\xc3\xa9" + ascii + "\xe2\x82", 43},  // cut short at the end
      {ascii + "\xc3(", 40},                   // a lead without its continuation
      {"\xe2\x82\xac" + ascii + "\xe2\x28\xa1", 43},
  };
  for (const auto& [bytes, offset] : cases) {
    EXPECT_EQ(invalid_utf8_offset(bytes), offset) << bytes;
    // is_valid_utf8 must agree: valid exactly when no bad offset is found.
    EXPECT_EQ(is_valid_utf8(bytes), offset == std::string::npos) << bytes;
  }
}

// A NUL byte passes by default. With Utf8Nul::refused, its index is returned instead.
TEST(Utf8, RefusesANulOnlyWhenAsked) {
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{37}}) {
    std::string bytes(48, 'a');
    bytes[at] = '\0';
    EXPECT_TRUE(is_valid_utf8(bytes)) << at;
    EXPECT_EQ(invalid_utf8_offset(bytes, Utf8Nul::refused), at);
  }
}

}  // namespace
}  // namespace brassmoor
