// installs.json against crashes, a full disk and a second launcher process writing at once.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::slurp;
using testing::TempHome;

RegistryRecord record(int i) {
  // Long entries make each save a file of some size, as with many installed tools.
  return {"1." + std::to_string(i), "bin/" + std::string(300, 'e') + std::to_string(i), "2026-12-16T06:09:24Z"};
}

TEST(RegistryDurability, AKilledWriterLeavesEveryRecordItFinished) {
  TempHome home;
  std::mt19937 random(20261216);
  std::set<int> finished;
  int next = 0;
  for (int round = 0; round < 25; ++round) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const int first = next;
    Child writer([&] {
      ::close(report[0]);
      for (int i = first;; ++i) {
        if (!record_install(home.app(), "tool" + std::to_string(i), record(i))) return 1;
        if (::write(report[1], &i, sizeof i) != sizeof i) return 2;
      }
    });
    ::close(report[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(5'000, 60'000)(random)));
    writer.kill_now();
    ASSERT_TRUE(WIFSIGNALED(writer.wait()));
    for (int i; ::read(report[0], &i, sizeof i) == sizeof i;) {
      finished.insert(i);
      next = i + 1;
    }
    ::close(report[0]);
    next += 1;  // one more may have been saved without being reported

    auto loaded = load_registry(home.app());
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    for (int i : finished)
      ASSERT_TRUE(loaded->tools.contains("tool" + std::to_string(i))) << "round " << round << ": " << i;
  }
  EXPECT_GE(finished.size(), 10u);  // the kills fell at many points of many saves
}

// RLIMIT_FSIZE makes the kernel refuse to grow a file past a size, as a full disk would.
TEST(RegistryDurability, AFailedWriteKeepsTheOldFile) {
  TempHome home;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_install(home.app(), "tool" + std::to_string(i), record(i)));
  const fs::path file = home.data_dir() / "installs.json";
  const std::string before = slurp(file);

  Child writer([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 100, before.size() + 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    auto saved = record_install(home.app(), "tool3", record(3));
    return !saved && saved.error() == "File too large (os error 27)" ? 0 : 1;
  });
  const int status = writer.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(file), before);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(RegistryDurability, ATemporaryFileLeftByACrashIsIgnoredThenReplaced) {
  TempHome home;
  ASSERT_TRUE(record_install(home.app(), "painter", record(1)));
  const fs::path temp = home.data_dir() / "installs.json.tmp";
  std::ofstream(temp) << "{\n  \"tools\": {\n    \"half";  // cut off between write and rename
  auto loaded = load_registry(home.app());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->tools.size(), 1u);
  ASSERT_TRUE(record_install(home.app(), "sculptor", record(2)));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(load_registry(home.app())->tools.size(), 2u);
}

// Two launchers of one user share installs.json; the lock file keeps their updates apart.
TEST(RegistryDurability, TwoProcessesLoseNoRecord) {
  TempHome home;
  constexpr int k_each = 40;
  const auto writer = [&](const std::string& prefix) {
    return [&, prefix] {
      for (int i = 0; i < k_each; ++i) {
        if (!record_install(home.app(), prefix + std::to_string(i), record(i))) return 1;
      }
      return 0;
    };
  };
  Child one(writer("one-"));
  Child two(writer("two-"));
  const int first = one.wait();
  const int second = two.wait();
  ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0);
  ASSERT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0);
  auto loaded = load_registry(home.app());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->tools.size(), 2u * k_each);
}

// A flush that fails, injected by strace into this test binary run again: the n-th fsync of
// one record_install answers EIO. The first flushes the new file (a failure keeps the old
// one and is an error); the second flushes the folder after the rename, when the new record
// is already the file, so the install is a success. Skipped where strace is missing.
TEST(RegistryDurability, AFailedFlushAfterTheRenameIsNoFailure) {
  if (const char* at = std::getenv("BRASSMOOR_FAILING_FSYNC")) {
    TempHome home;
    auto recorded = record_install(home.app(), "painter", record(1));
    auto listed = list_installed_tools(home.app());
    ASSERT_TRUE(listed) << listed.error();
    if (std::string(at) == "1") {
      ASSERT_FALSE(recorded);
      EXPECT_EQ(recorded.error(), "Input/output error (os error 5)");
      EXPECT_TRUE(listed->empty());
    } else {
      ASSERT_TRUE(recorded) << recorded.error();
      ASSERT_EQ(listed->size(), 1u);
    }
    return;
  }
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const char* at : {"1", "2"}) {
    SCOPED_TRACE(at);
    Child run([&]() -> int {
      ::setenv("BRASSMOOR_FAILING_FSYNC", at, 1);
      const std::string inject = std::string("inject=fsync:error=EIO:when=") + at;
      ::execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject.c_str(),
              self.c_str(), "--gtest_filter=RegistryDurability.AFailedFlushAfterTheRenameIsNoFailure", nullptr);
      return 99;
    });
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot start strace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace brassmoor
