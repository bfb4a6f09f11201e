/*
 * Checks the name rules from tables. Path components pass up to 64 characters and are refused when
 * empty, when they lead with a dot or a blank, or when they hold a separator, a colon, a blank or
 * bytes above ASCII. Store keys also refuse capitals, dots and slashes. Each refusal message holds
 * the label's wording and the value as given.
 */
#include "common/name_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brassmoor {
namespace {

TEST(NameRule, PathComponents) {
  struct Case {
    std::string value;
    bool passes;
  };
  const Case cases[] = {
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"-quarn", true},
      {"7", true},
      {"1.2.0", true},
      {"a..b", true},
      {"a.", true},
      {"A_z-9", true},
      {".hidden", false},
      {".", false},
      {"..", false},
      {"a b", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:", false},
      {"caf\xC3\xA9", false},
      {" quarn", false},
  };
  for (const auto& c : cases) {
    // The label constant chooses the wording that starts the error message.
    auto checked = validate_path_component(c.value, k_label_tool_slug);
    EXPECT_EQ(checked.has_value(), c.passes) << '"' << c.value << '"';
    if (!c.passes) {
      // The message is the label wording, a colon, a blank and the value unchanged.
      EXPECT_EQ(checked.error(), "invalid tool slug: " + c.value);
    }
  }
  // The value is named back untrimmed: two blanks between the colon and the slug.
  EXPECT_EQ(validate_path_component(" quarn", k_label_file_name).error(), "invalid file name:  quarn");
}

TEST(NameRule, StoreKeys) {
  EXPECT_TRUE(validate_store_key("api-token"));
  EXPECT_TRUE(validate_store_key("session_snapshot-2"));
  EXPECT_TRUE(validate_store_key(std::string(64, 'k')));
  for (const std::string& bad : {std::string(), std::string(65, 'k'), std::string("Api"), std::string("a.b"),
                                 std::string("a b"), std::string("../x")}) {
    EXPECT_EQ(validate_store_key(bad).error(), "invalid store key: " + bad);
  }
}

}  // namespace
}  // namespace brassmoor
