/*
 * Tests read_bundle_manifest, which reads a manifest either as a JSON object with name, version
 * and entry fields or as an array of exactly those three strings in that order. On failure it
 * returns an error text that states the fault with its line and column. The refusal cases pin down
 * that text word for word, covering wrong types, a byte-order mark, duplicate and missing fields,
 * wrong array lengths and a nesting limit.
 */
#include "installer/bundle_manifest.hpp"

#include <gtest/gtest.h>

#include "support/scoped_locale.hpp"

namespace brassmoor {
namespace {

TEST(BundleManifest, ObjectAndArrayForms) {
  auto object =
      read_bundle_manifest(R"({"entry": "bin/quarn", "description": {"x": [1]}, "name": "Quarn", "version": "1.0"})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->name, "Quarn");
  EXPECT_EQ(object->version, "1.0");
  EXPECT_EQ(object->entry, "bin/quarn");
  // In the array form, position alone decides name, version and entry.
  auto array = read_bundle_manifest(R"(["Quarn", "1.0", "bin\\quarn.exe"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->entry, "bin\\quarn.exe");
}

TEST(BundleManifest, Refusals) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"version is a number", R"({"name": "q", "version": 1, "entry": "e"})",
       "invalid type: integer `1`, expected a string at line 1 column 26"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"entry twice", R"({"name": "q", "version": "1", "entry": "a", "entry": "b"})",
       "duplicate field `entry` at line 1 column 51"},
      {"name and entry missing", R"({"version": "1"})", "missing field `name` at line 1 column 16"},
      {"two strings", R"(["q", "1"])",
       "invalid length 2, expected struct BundleManifest with 3 elements at line 1 column 10"},
      {"four strings", R"(["q", "1", "e", "x"])", "trailing characters at line 1 column 17"},
      {"boolean root", "true", "invalid type: boolean `true`, expected struct BundleManifest at line 1 column 4"},
      {"multi-line position", "{\n  \"name\": \"q\",\n  \"version\": \"1\",\n  \"entry\": 7\n}",
       "invalid type: integer `7`, expected a string at line 4 column 12"},
      {"deep nesting is bounded", nullptr, "recursion limit exceeded at line 1 column 135"},
  };
  for (const auto& c : cases) {
    // A null text stands for an object whose value opens 200 arrays. The reported column 135 lies
    // inside that run, which ends at column 206, so the limit stops the read early.
    std::string text = c.text ? c.text : R"({"x": )" + std::string(200, '[');
    auto read = read_bundle_manifest(text);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.message) << c.name;
  }
}

// strtod in a German locale stops at the decimal point: the refusal quotes 1.5 all the same.
TEST(BundleManifest, ARefusalQuotesTheNumberInAGermanLocale) {
  BRASSMOOR_IN_LOCALE("de_DE.UTF-8");
  auto read = read_bundle_manifest(R"({"name": "q", "version": 1.5, "entry": "e"})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "invalid type: floating point `1.5`, expected a string at line 1 column 28");
}

}  // namespace
}  // namespace brassmoor
