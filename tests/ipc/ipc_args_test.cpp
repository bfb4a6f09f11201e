// The argument reader: each kind of argument, its refusals and its channel references.
#include "ipc/ipc_args.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/ipc_fakes.hpp"
#include "support/scoped_locale.hpp"

namespace brassmoor {
namespace {

using testing::RecordingChannels;

// One table row: `value` is compared only when `refusal` is nullptr, and `refusal` only when it is
// set.
struct ArgCase {
  const char* name;
  Json args;
  std::optional<std::uint64_t> value;  // expected when accepted
  const char* refusal;                 // expected when refused, else nullptr
};

// Only a JSON integer from 0 up to 2^64 - 1 is accepted, and null counts the same as an absent
// key. Negative numbers, fractions, exponent forms and strings are refused. 18446744073709551616
// is 2^64, one past the largest u64, so the expected message quotes it as a floating point number,
// `18446744073709551616.0`, just as 1e3 is quoted as `1000.0`.
TEST(IpcArgs, OptionalUnsignedIntegers) {
  RecordingChannels channels;
  const ArgCase cases[] = {
      {"integer", Json::parse(R"({"expectedBytes": 3334})"), 3334, nullptr},
      {"null", Json::parse(R"({"expectedBytes": null})"), std::nullopt, nullptr},
      {"absent", Json::parse(R"({"other": 1})"), std::nullopt, nullptr},
      {"largest", Json::parse(R"({"expectedBytes": 18446744073709551615})"), 18446744073709551615ull, nullptr},
      {"negative", Json::parse(R"({"expectedBytes": -1})"), std::nullopt,
       "invalid args `expectedBytes` for command `download_showcase_file`: invalid value: integer `-1`, expected u64"},
      {"fraction", Json::parse(R"({"expectedBytes": 1.5})"), std::nullopt,
       "invalid args `expectedBytes` for command `download_showcase_file`: invalid type: floating point `1.5`, expected u64"},
      {"exponent", Json::parse(R"({"expectedBytes": 1e3})"), std::nullopt,
       "invalid args `expectedBytes` for command `download_showcase_file`: invalid type: floating point `1000.0`, expected u64"},
      {"too large", Json::parse(R"({"expectedBytes": 18446744073709551616})"), std::nullopt,
       "invalid args `expectedBytes` for command `download_showcase_file`: invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"text", Json::parse(R"({"expectedBytes": "12"})"), std::nullopt,
       "invalid args `expectedBytes` for command `download_showcase_file`: invalid type: string \"12\", expected u64"},
  };
  for (const auto& c : cases) {
    // The table is const and ArgReader takes its payload by value, so each row's JSON is copied
    // and then moved in.
    Json payload = c.args;
    // The command name is only used to build the refusal messages.
    ArgReader args("download_showcase_file", std::move(payload), &channels);
    auto taken = args.optional_u64("expectedBytes");
    if (c.refusal) {
      ASSERT_FALSE(taken) << c.name;
      EXPECT_EQ(taken.error(), c.refusal) << c.name;
    } else {
      ASSERT_TRUE(taken) << c.name << ": " << taken.error();
      // Compares the optional itself, so an expected nullopt must also come back as nullopt.
      EXPECT_EQ(*taken, c.value) << c.name;
    }
  }
}

// The page's numbers read and show with a decimal point in a German locale too.
TEST(IpcArgs, AFractionIsQuotedAsSentInAGermanLocale) {
  // Switches the process locale for this scope. The refusal must still quote the number as `2.25`,
  // with a decimal point, and not with a comma.
  BRASSMOOR_IN_LOCALE("de_DE.UTF-8");
  RecordingChannels channels;
  ArgReader args("download_showcase_file", Json::parse(R"({"expectedBytes": 2.25})"), &channels);
  auto taken = args.optional_u64("expectedBytes");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(),
            "invalid args `expectedBytes` for command `download_showcase_file`: invalid type: floating point `2.25`, "
            "expected u64");
}

// text() refuses null while optional_text() takes both null and a missing key as empty. Both
// refuse the other JSON types with one message that names the type found.
TEST(IpcArgs, TextAndOptionalText) {
  RecordingChannels channels;
  Json payload = Json::parse(R"({"slug": "quarn", "filePath": null, "n": 5, "b": true, "o": {}, "a": [], "app": "x"})");
  ArgReader args("launch_tool", std::move(payload), &channels);
  EXPECT_EQ(*args.text("slug"), "quarn");
  EXPECT_FALSE(args.optional_text("filePath")->has_value());
  EXPECT_FALSE(args.optional_text("missing")->has_value());
  EXPECT_EQ(args.text("n").error(),
            "invalid args `n` for command `launch_tool`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(args.optional_text("n").error(),
            "invalid args `n` for command `launch_tool`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(args.text("filePath").error(),
            "invalid args `filePath` for command `launch_tool`: invalid type: null, expected a string");
  EXPECT_EQ(args.text("b").error(),
            "invalid args `b` for command `launch_tool`: invalid type: boolean `true`, expected a string");
  EXPECT_EQ(args.text("o").error(), "invalid args `o` for command `launch_tool`: invalid type: map, expected a string");
  EXPECT_EQ(args.text("a").error(),
            "invalid args `a` for command `launch_tool`: invalid type: sequence, expected a string");
}

// A channel argument is the `__CHANNEL__:` prefix followed by a decimal ID, and the accepted one
// opens channel 42 on the fake. A bad ID gets the format message; a missing key gets the
// required-key message, which quotes the command twice.
TEST(IpcArgs, ChannelReferences) {
  RecordingChannels channels;
  Json payload = Json::parse(R"({"ok": "__CHANNEL__:42", "bad": "__CHANNEL__:x", "empty": "__CHANNEL__:"})");
  ArgReader args("install_tool", std::move(payload), &channels);
  auto channel = args.channel("ok");
  ASSERT_TRUE(channel) << channel.error();
  EXPECT_EQ(channels.opened(), std::vector<std::uint64_t>{42});
  EXPECT_EQ(args.channel("bad").error(),
            "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format");
  // An empty ID is refused, but the message is not checked here.
  EXPECT_FALSE(args.channel("empty"));
  EXPECT_EQ(args.channel("none").error(),
            "invalid args `none` for command `install_tool`: command install_tool missing required key none");
}

}  // namespace
}  // namespace brassmoor
