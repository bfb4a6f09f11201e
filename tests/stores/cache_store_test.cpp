#include "stores/cache_store.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/files.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempHome;

TEST(CacheStore, KeysThatPassTheRule) {
  TempHome home;
  for (const std::string& key :
       std::vector<std::string>{"api-token", "session-snapshot", "a", "7", "_", "-", std::string(64, 'k')}) {
    ASSERT_TRUE(cache_set(home.app(), key, "v:" + key)) << key;
    EXPECT_EQ(slurp(home.cache_dir() / (key + ".json")), "v:" + key);
    EXPECT_EQ(cache_get(home.app(), key).value(), "v:" + key);
  }
}

TEST(CacheStore, KeysThatBreakTheRuleTouchNothing) {
  TempHome home;
  for (const std::string& key :
       {std::string(), std::string(65, 'k'), std::string("Api-token"), std::string("a.b"), std::string("a b"),
        std::string("../x"), std::string("a\\b"), std::string("caf\xC3\xA9")}) {
    const std::string error = "invalid store key: " + key;
    EXPECT_EQ(cache_get(home.app(), key).error(), error);
    EXPECT_EQ(cache_set(home.app(), key, "v").error(), error);
    EXPECT_EQ(cache_delete(home.app(), key).error(), error);
  }
  EXPECT_FALSE(fs::exists(home.root() / ".cache"));
}

TEST(CacheStore, FreshProfileGetCreatesTheFolderAndAnswersNull) {
  TempHome home;
  auto value = cache_get(home.app(), "session-snapshot");
  ASSERT_TRUE(value) << value.error();
  EXPECT_FALSE(value->has_value());
  EXPECT_TRUE(fs::is_directory(home.cache_dir()));
}

TEST(CacheStore, ValuesAreStoredExactly) {
  TempHome home;
  const App app = home.app();
  const fs::path file = home.cache_dir() / "snap.json";

  ASSERT_TRUE(cache_set(app, "snap", "hello"));  // not JSON, stored as is
  EXPECT_EQ(slurp(file), "hello");

  ASSERT_TRUE(cache_set(app, "snap", "a much longer value than before \xE2\x9C\x93\n"));
  ASSERT_TRUE(cache_set(app, "snap", "short"));
  EXPECT_EQ(slurp(file), "short");

  ASSERT_TRUE(cache_set(app, "snap", ""));
  auto empty = cache_get(app, "snap");
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ(**empty, "");

  ASSERT_TRUE(cache_delete(app, "snap"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(cache_get(app, "snap")->has_value());
  EXPECT_TRUE(cache_delete(app, "snap"));  // deleting what is not there succeeds
}

TEST(CacheStore, FileFaults) {
  TempHome home;
  const App app = home.app();
  fs::create_directories(home.cache_dir() / "folder.json");
  EXPECT_EQ(cache_get(app, "folder").error(), "Is a directory (os error 21)");
  EXPECT_EQ(cache_set(app, "folder", "v").error(), "Is a directory (os error 21)");
  EXPECT_EQ(cache_delete(app, "folder").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(home.cache_dir() / "folder.json"));

  std::ofstream(home.cache_dir() / "latin1.json", std::ios::binary) << "caf\xE9";
  EXPECT_EQ(cache_get(app, "latin1").error(), "stream did not contain valid UTF-8");
}

TEST(CacheStore, CacheFolderFaults) {
  TempHome blocked;
  std::ofstream(blocked.root() / ".cache") << "a file where the cache folder should be";
  EXPECT_EQ(cache_get(blocked.app(), "k").error(), "Not a directory (os error 20)");
  EXPECT_EQ(cache_set(blocked.app(), "k", "v").error(), "Not a directory (os error 20)");

  TempHome homeless;
  homeless.vars.clear();
  EXPECT_EQ(cache_get(homeless.app(), "k").error(), "no app cache directory: unknown path");
  EXPECT_EQ(cache_delete(homeless.app(), "k").error(), "no app cache directory: unknown path");
}

// A write that the disk refuses part-way (RLIMIT_FSIZE stands in for a full disk) keeps the
// stored value whole and leaves no temporary file.
TEST(CacheStore, AFailedWriteKeepsTheStoredValue) {
  TempHome home;
  const App app = home.app();
  const std::string snapshot(4096, 's');
  ASSERT_TRUE(cache_set(app, "session", snapshot));
  testing::Child writer([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    auto stored = cache_set(app, "session", std::string(100'000, 'n'));
    return !stored && stored.error() == "File too large (os error 27)" ? 0 : 1;
  });
  const int status = writer.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto kept = cache_get(app, "session");
  ASSERT_TRUE(kept && kept->has_value());
  EXPECT_EQ(**kept, snapshot);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.cache_dir())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"session.json"});
}

}  // namespace
}  // namespace brassmoor
