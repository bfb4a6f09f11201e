/*
 * Exercises a key-value cache kept as one file per key, named <key>.json, in the app cache folder,
 * through cache_get, cache_set and cache_delete. The tests check the key rule, that values are
 * stored byte for byte, and the exact OS error texts for file and folder faults. They also check
 * that a write cut short by a file-size limit keeps the old value and leaves no temporary file.
 * The last test runs this binary again under strace with every fsync delayed. That run checks that
 * flushing happens on one background flusher without extra threads or descriptors per write,
 * waiting on background_flush_backlog until every flush is done.
 */
#include "stores/cache_store.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/durable_file.hpp"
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
    // Each key is stored in cache_dir()/<key>.json, holding the value byte for byte.
    EXPECT_EQ(slurp(home.cache_dir() / (key + ".json")), "v:" + key);
    EXPECT_EQ(cache_get(home.app(), key).value(), "v:" + key);
  }
}

TEST(CacheStore, KeysThatBreakTheRuleTouchNothing) {
  TempHome home;
  for (const std::string& key :
       {std::string(), std::string(65, 'k'), std::string("Api-token"), std::string("a.b"), std::string("a b"),
        std::string("../x"), std::string("a\\b"), std::string("caf\xC3\xA9")}) {
    // Every operation checks the key first and echoes it after "invalid store key: ".
    const std::string error = "invalid store key: " + key;
    EXPECT_EQ(cache_get(home.app(), key).error(), error);
    EXPECT_EQ(cache_set(home.app(), key, "v").error(), error);
    EXPECT_EQ(cache_delete(home.app(), key).error(), error);
  }
  // Not even .cache is created, so the key check precedes any folder creation.
  EXPECT_FALSE(fs::exists(home.root() / ".cache"));
}

TEST(CacheStore, FreshProfileGetCreatesTheFolderAndAnswersNull) {
  TempHome home;
  auto value = cache_get(home.app(), "session-snapshot");
  ASSERT_TRUE(value) << value.error();
  EXPECT_FALSE(value->has_value());
  // A get on a fresh profile creates the folder and succeeds holding no value rather than failing.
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
  // Writing a shorter value after a longer one leaves none of the longer value's tail in the file.
  EXPECT_EQ(slurp(file), "short");

  ASSERT_TRUE(cache_set(app, "snap", ""));
  auto empty = cache_get(app, "snap");
  ASSERT_TRUE(empty && empty->has_value());
  // An empty stored value is present and empty, distinct from an absent key.
  EXPECT_EQ(**empty, "");

  ASSERT_TRUE(cache_delete(app, "snap"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(cache_get(app, "snap")->has_value());
  EXPECT_TRUE(cache_delete(app, "snap"));  // deleting what is not there succeeds
}

TEST(CacheStore, FileFaults) {
  TempHome home;
  const App app = home.app();
  // A folder in place of an entry's file makes all three calls fail with the OS text, and none of
  // them removes the folder.
  fs::create_directories(home.cache_dir() / "folder.json");
  EXPECT_EQ(cache_get(app, "folder").error(), "Is a directory (os error 21)");
  EXPECT_EQ(cache_set(app, "folder", "v").error(), "Is a directory (os error 21)");
  EXPECT_EQ(cache_delete(app, "folder").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(home.cache_dir() / "folder.json"));

  std::ofstream(home.cache_dir() / "latin1.json", std::ios::binary) << "caf\xE9";
  // A get requires the stored bytes to be valid UTF-8; a lone Latin-1 byte fails it.
  EXPECT_EQ(cache_get(app, "latin1").error(), "stream did not contain valid UTF-8");
}

TEST(CacheStore, CacheFolderFaults) {
  TempHome blocked;
  // A plain file where the cache folder belongs fails both calls with error 20.
  std::ofstream(blocked.root() / ".cache") << "a file where the cache folder should be";
  EXPECT_EQ(cache_get(blocked.app(), "k").error(), "Not a directory (os error 20)");
  EXPECT_EQ(cache_set(blocked.app(), "k", "v").error(), "Not a directory (os error 20)");

  TempHome homeless;
  // With TempHome's vars cleared, no cache folder can be located and the calls fail with this
  // message.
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
    // 8192 bytes leaves room for the 4096-byte snapshot but not for the 100000-byte new value, so
    // the write fails part-way.
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    auto stored = cache_set(app, "session", std::string(100'000, 'n'));
    // Exit 0 only for the exact expected failure, 1 for any other outcome, 3 if the limit could
    // not be set.
    return !stored && stored.error() == "File too large (os error 27)" ? 0 : 1;
  });
  const int status = writer.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto kept = cache_get(app, "session");
  ASSERT_TRUE(kept && kept->has_value());
  EXPECT_EQ(**kept, snapshot);
  std::vector<std::string> names;
  // Only session.json remains, so the failed write left no temporary file.
  for (const auto& entry : fs::directory_iterator(home.cache_dir())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"session.json"});
}

// Entries of a /proc/self folder (threads in task/, descriptors in fd/), the one this count
// opens included.
int entries_of(const char* folder) {
  DIR* dir = ::opendir(folder);
  // Answers -1 when the folder cannot be opened.
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", and any other name starting with a dot.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

// A slow disk, every fsync held 300 ms by strace, must cost neither a thread nor a descriptor
// per write: this test binary runs again under strace and writes 300 values, counting its own
// threads and descriptors after each answer. The flushes still all happen, and a flush still
// queued or under way when the process ends does not hold it. Skipped where strace is missing.
TEST(CacheStore, ASlowDiskCostsNoThreadOrDescriptorPerWrite) {
  constexpr int k_writes = 300;
  constexpr int k_keys = 10;
  // Set only in the copy launched under strace below; this branch is the measured run, the rest of
  // the test is the launcher.
  if (std::getenv("BRASSMOOR_SLOW_FSYNC") != nullptr) {
    TempHome home;
    const App app = home.app();
    ASSERT_TRUE(cache_get(app, "warm-up"));  // makes the folder
    const int threads_before = entries_of("/proc/self/task");
    const int descriptors_before = entries_of("/proc/self/fd");
    int threads_peak = threads_before;
    int descriptors_peak = descriptors_before;
    for (int i = 0; i < k_writes; ++i) {
      // 300 writes cycle over ten keys, so each key is written 30 times.
      ASSERT_TRUE(cache_set(app, "key-" + std::to_string(i % k_keys), "value " + std::to_string(i)));
      threads_peak = std::max(threads_peak, entries_of("/proc/self/task"));
      descriptors_peak = std::max(descriptors_peak, entries_of("/proc/self/fd"));
    }
    // One flusher thread, which holds one file or folder at a time.
    EXPECT_LE(threads_peak, threads_before + 1);
    EXPECT_LE(descriptors_peak, descriptors_before + 2);
    while (background_flush_backlog() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int key = 0; key < k_keys; ++key) {
      auto got = cache_get(app, "key-" + std::to_string(key));
      ASSERT_TRUE(got && got->has_value());
      // The last write to each key wins: key-k was last written at i = 290 + k, e.g. key-3 holds
      // "value 293".
      EXPECT_EQ(**got, "value " + std::to_string(k_writes - k_keys + key));
    }
    // Returning with this flush still pending shows the process can end while a flush is queued;
    // the launcher sees status 0 only once the run has exited.
    ASSERT_TRUE(cache_set(app, "last", "its flush is still to come as the process ends"));
    return;
  }
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  // Path of this test binary, run again under strace with only this test selected.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  testing::Child run([&]() -> int {
    ::setenv("BRASSMOOR_SLOW_FSYNC", "1", 1);
    // LeakSanitizer cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", asan && *asan ? (std::string(asan) + ":detect_leaks=0").c_str() : "detect_leaks=0", 1);
    ::execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
            "inject=fsync:delay_enter=300ms", self.c_str(),
            "--gtest_filter=CacheStore.ASlowDiskCostsNoThreadOrDescriptorPerWrite", nullptr);
    // Reached only when execl fails; the parent turns 99 into a skip.
    return 99;
  });
  const int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot start strace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brassmoor
