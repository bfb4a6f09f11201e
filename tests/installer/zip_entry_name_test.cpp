/*
 * Table test for zip_entry_relative_path. Each entry name either resolves to the expected relative
 * path in generic form, or is refused with a message that quotes the name. The cases cover
 * backslash separators, "." parts and doubled slashes, and ".." that stays inside as against ".."
 * that escapes. They also cover rooted, UNC-style and drive-letter names.
 */
#include "installer/zip_entry_name.hpp"

#include <gtest/gtest.h>

namespace brassmoor {
namespace {

TEST(ZipEntryName, ResolvesInsideOrRefuses) {
  struct Case {
    const char* name;
    const char* relative;  // nullptr: refused
  };
  // "bin/../tool" resolves because ".." only climbs back out of bin. "bin/../../evil.txt" climbs
  // one level past the install folder and is refused.
  const Case cases[] = {
      {"manifest.json", "manifest.json"},
      {"bin/tool", "bin/tool"},
      {"bin\\tool", "bin/tool"},
      {"./bin//tool", "bin/tool"},
      {"bin/../tool", "tool"},  // ".." that stays inside
      {"bin/", "bin"},
      {"", ""},
      {"./", ""},
      {"../evil.txt", nullptr},
      {"bin/../../evil.txt", nullptr},
      {"..\\evil.txt", nullptr},
      {"/etc/evil", nullptr},
      {"\\evil", nullptr},
      {"//server/share/evil", nullptr},
      {"C:evil", nullptr},
      {"C:\\evil", nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = zip_entry_relative_path(c.name);
    if (c.relative) {
      // Stops at the first name that should resolve but does not, showing the function's own
      // error.
      ASSERT_TRUE(resolved) << c.name << ": " << resolved.error();
      EXPECT_EQ(resolved->generic_string(), c.relative) << c.name;
    } else {
      ASSERT_FALSE(resolved) << c.name;
      // Every refusal is expected to use this one wording, with the entry name as given.
      EXPECT_EQ(resolved.error(), std::string(c.name) + ": entry name leads outside the install folder");
    }
  }
}

}  // namespace
}  // namespace brassmoor
