#include "tools/entry_rule.hpp"

#include <gtest/gtest.h>

namespace brassmoor {
namespace {

TEST(EntryRule, PlainNamesPassAndEscapesFail) {
  struct Case {
    const char* entry;
    bool passes;
  };
  const Case cases[] = {
      {"tool", true},
      {"bin/tool.exe", true},
      {"./bin/tool.exe", true},
      {"bin\\tool.exe", true},
      {"bin//./tool", true},       // repeated separators and "." parts are harmless
      {"bin/...", true},           // three dots are a name
      {"bin/c:tool", true},        // a colon past the first component is no prefix
      {"bin/../tool.exe", false},  // ".." anywhere
      {"..", false},
      {"bin\\..\\tool", false},
      {"\\tool.exe", false},  // root
      {"/usr/bin/tool", false},
      {"\\\\server\\share\\tool", false},
      {"C:tool.exe", false},  // drive prefix without a root
      {"C:\\tool.exe", false},
      {"z:/tool", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passes_entry_rule(c.entry), c.passes) << c.entry;
}

TEST(EntryRule, JoinReadsBackslashesAsSeparators) {
  EXPECT_EQ(entry_path("/data/tools/q/1.0", "bin\\tool.exe"), std::filesystem::path("/data/tools/q/1.0/bin/tool.exe"));
  EXPECT_EQ(entry_path("/data/tools/q/1.0", "./tool"), std::filesystem::path("/data/tools/q/1.0/./tool"));
}

}  // namespace
}  // namespace brassmoor
