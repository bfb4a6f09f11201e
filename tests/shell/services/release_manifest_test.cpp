// The release manifest and the update decision.
#include <gtest/gtest.h>

#include "shell/services/release_manifest.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;

config::SemVer version(std::string_view text) {
  // A text that does not parse is reported through EXPECT_TRUE before the value is taken.
  auto parsed = config::parse_semver(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(parsed).value();
}

TEST(SemverPrecedence, OrdersAsSemanticVersionsDo) {
  // Each line: a < b.
  const std::pair<std::string_view, std::string_view> ascending[] = {
      {"0.1.9", "0.1.10"},  // numeric, not textual
      {"0.1.10", "0.2.0"},
      {"0.9.99", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"0.1.9", "0.1.10-rc.1"},
  };
  // Each pair is checked in both orders. Numeric identifiers compare by number (beta.2 < beta.11),
  // and a numeric identifier ranks below a word (alpha.1 < alpha.beta). A longer list wins when
  // the shared part is equal (alpha < alpha.1). A pre-release ranks below its own release but
  // above an older release (0.1.9 < 0.1.10-rc.1).
  for (auto [a, b] : ascending) {
    EXPECT_LT(compare_semver(version(a), version(b)), 0) << a << " < " << b;
    EXPECT_GT(compare_semver(version(b), version(a)), 0) << b << " > " << a;
  }
  // Build metadata after the + does not take part in the comparison.
  EXPECT_EQ(compare_semver(version("0.1.9+build.7"), version("0.1.9")), 0);
}

// Platforms are keyed by target, and update_answer picks the entry for k_update_target. The error
// further below shows that target as linux-x86_64.
constexpr std::string_view k_linux_manifest = R"({
  "version": "0.1.10",
  "notes": "Faster installs",
  "pub_date": "2026-02-01T10:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://hub.example.test/hub/releases/0.1.10/launcher.tar.gz", "signature": "c2ln"},
    "windows-x86_64": {"url": "https://hub.example.test/hub/releases/0.1.10/launcher.msi", "signature": "c2ln"}
  }
})";

TEST(UpdateAnswer, NewerReleaseIsDescribed) {
  auto manifest = parse_release_manifest(k_linux_manifest);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // The answer's keys come out in this order: version, currentVersion, then date taken from
  // pub_date and body taken from notes.
  auto answer = update_answer(*manifest, version("0.1.9"), k_update_target);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"version":"0.1.10","currentVersion":"0.1.9","date":"2026-02-01T10:00:00Z","body":"Faster installs"})");
}

TEST(UpdateAnswer, SameOrOlderReleaseIsNull) {
  // A release that is not newer answers null, not an error. This includes a pre-release of the
  // current version, which ranks below it.
  for (std::string_view offered : {"0.1.9", "0.1.8", "0.1.9-rc.1", "0.0.99"}) {
    std::string text = R"({"version":")" + std::string(offered) +
                       R"(","platforms":{"linux-x86_64":{"url":"https://x.test/p","signature":"s"}}})";
    auto manifest = parse_release_manifest(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    auto answer = update_answer(*manifest, version("0.1.9"), k_update_target);
    ASSERT_TRUE(answer.has_value()) << offered;
    EXPECT_TRUE(answer->is_null()) << offered;
  }
}

TEST(UpdateAnswer, ASingleTargetManifestServesAnyTarget) {
  // A manifest with a top-level url and signature and no platforms serves any target. Without
  // notes or pub_date, the answer has no body or date keys.
  auto manifest = parse_release_manifest(R"({"version":"1.0.0","url":"https://x.test/p","signature":"s"})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  auto answer = update_answer(*manifest, version("0.1.9"), k_update_target);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(), R"({"version":"1.0.0","currentVersion":"0.1.9"})");
}

TEST(UpdateAnswer, AManifestWithoutThisTargetFails) {
  // The missing target is reported even for the same version, so the platform lookup does not
  // depend on the version comparison.
  for (std::string_view offered : {"0.1.10", "0.1.9"}) {
    std::string text = R"({"version":")" + std::string(offered) +
                       R"(","platforms":{"windows-x86_64":{"url":"https://x.test/p","signature":"s"}}})";
    auto manifest = parse_release_manifest(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    auto answer = update_answer(*manifest, version("0.1.9"), k_update_target);
    ASSERT_FALSE(answer.has_value()) << offered;
    EXPECT_EQ(answer.error(), "the platform `linux-x86_64` was not found in the response `platforms` object");
  }
}

TEST(ReleaseManifest, RefusesWhatItCannotUse) {
  // mark is appended wherever a value or key is cut down to its first 100 characters.
  const std::string mark = "\xE2\x80\xA6";
  // A million opening brackets: the parser stops at 128 levels of nesting and reports a byte
  // offset instead of descending further.
  const std::string deep = R"({"version":"0.1.10","notes":)" + std::string(1000000, '[');
  const std::string long_version = "9." + std::string(300, '9');
  const std::string long_target = std::string(300, 't');
  const std::pair<std::string, std::string> cases[] = {
      {"<html>not json</html>", "the release manifest is not valid JSON: unexpected '<' at byte 0"},
      {R"({"version":"0.1.10","platforms":{})", "the release manifest is not valid JSON: unexpected end of the text"},
      // Nested no deeper than a record on disk, however deep it goes.
      {deep, "the release manifest is not valid JSON: nesting deeper than 128 levels at byte 155"},
      // A long value or key shows its start only; the rest of the text is as ever.
      {R"({"version":")" + long_version + R"(","platforms":{}})",
       "the release manifest's `version` is not a semantic version: " + long_version.substr(0, 100) + mark},
      {R"({"version":"0.1.10","pub_date":")" + std::string(5000, '2') + R"(","platforms":{}})",
       "the release manifest's `pub_date` is not an RFC 3339 time: " + std::string(100, '2') + mark},
      {R"({"version":"0.1.10","platforms":{")" + long_target + R"(":"x"}})",
       "the release manifest's platform `" + long_target.substr(0, 100) + mark + "` is not an object"},
      {"[1]", "the release manifest is not a JSON object"},
      {R"({"platforms":{}})", "the release manifest has no `version`"},
      {R"({"version":10,"platforms":{}})", "the release manifest's `version` is not a text"},
      {R"({"version":"v0.1.10","platforms":{}})", "the release manifest's `version` is not a semantic version: v0.1.10"},
      {R"({"version":"0.1","platforms":{}})", "the release manifest's `version` is not a semantic version: 0.1"},
      {R"({"version":"0.1.10","notes":5,"platforms":{}})", "the release manifest's `notes` is not a text"},
      {R"({"version":"0.1.10","pub_date":"yesterday","platforms":{}})",
       "the release manifest's `pub_date` is not an RFC 3339 time: yesterday"},
      {R"({"version":"0.1.10","platforms":[]})", "the release manifest's `platforms` is not an object"},
      {R"({"version":"0.1.10","platforms":{"linux-x86_64":{"url":"https://x.test/p"}}})",
       "the release manifest's platform `linux-x86_64` has no `signature`"},
      {R"({"version":"0.1.10","platforms":{"linux-x86_64":{"url":1,"signature":"s"}}})",
       "the release manifest's platform `linux-x86_64`'s `url` is not a text"},
      {R"({"version":"0.1.10"})", "the release manifest has neither `platforms` nor `url` and `signature`"},
      {R"({"version":"0.1.10","url":"https://x.test/p"})", "the release manifest has no `signature`"},
  };
  // Each case checks the exact error text, naming the field and, for platform entries, the target
  // as well.
  for (auto [text, error] : cases) {
    auto manifest = parse_release_manifest(text);
    ASSERT_FALSE(manifest.has_value()) << text;
    EXPECT_EQ(manifest.error(), error);
  }
  // Optional fields may be null, and a time may carry a fraction and an offset.
  EXPECT_TRUE(
      parse_release_manifest(
          R"({"version":"0.1.10","notes":null,"pub_date":"2026-02-01T10:00:00.250+01:00","url":"u","signature":"s"})")
          .has_value());
}

}  // namespace
