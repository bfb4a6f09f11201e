/*
 * Exercises the registry's readers and writers against a private home: files are placed under the
 * home's data folder, then load_registry, save_registry, list_installed_tools,
 * resolve_installed_tool and launch_tool are called through home.app() and their results or exact
 * error texts compared. Records go in through record_tool or install_script_tool, which take the
 * install registry lock, so the tests also check that lock when a holder throws, fails, or runs
 * alongside readers and a holder of the lock file. A broken file gives every reader the same text,
 * and a slug's form is checked before anything is read.
 */
#include "tools/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/file_lock.hpp"
#include "tools/launcher.hpp"
#include "support/eventually.hpp"
#include "support/installed_tool.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::install_script_tool;
using testing::record_tool;
using testing::TempHome;

// Missing parent folders are made first, and binary mode writes the bytes unchanged, including a
// byte-order mark or bytes that are not UTF-8.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LoadRegistry, MissingFileOrFolderIsEmptyAndCreatesNothing) {
  TempHome home;
  auto registry = load_registry(home.app());
  ASSERT_TRUE(registry) << registry.error();
  EXPECT_TRUE(registry->tools.empty());
  auto listed = list_installed_tools(home.app());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(resolve_installed_tool(home.app(), "quarn").error(), "quarn is not installed");
  // Reading must not create the data folder: nothing appears under .local even after three readers
  // have run.
  EXPECT_FALSE(fs::exists(home.root() / ".local"));
}

TEST(LoadRegistry, FailuresOfTheFile) {
  struct Case {
    const char* fault;
    std::string bytes;
    std::string error;
  };
  // All but the UTF-8 case carry the "installs.json is not readable:" prefix. The oversized file
  // is 13 bytes of valid text followed by k_registry_max_bytes spaces, so it would parse, yet it
  // is refused on size, reported as the limit plus 13.
  const Case cases[] = {
      {"empty file", "", "installs.json is not readable: EOF while parsing a value at line 1 column 0"},
      {"empty object", "{}", "installs.json is not readable: missing field `tools` at line 1 column 2"},
      {"byte-order mark", "\xEF\xBB\xBF{\"tools\": {}}",
       "installs.json is not readable: expected value at line 1 column 1"},
      {"not UTF-8", "{\"tools\": {\"a\xff\": [\"1\", \"b\", \"c\"]}}", "stream did not contain valid UTF-8"},
      // Held to a size that reads in well under a second on the window's thread.
      {"larger than a registry may be", "{\"tools\": {}}" + std::string(k_registry_max_bytes, ' '),
       "installs.json is not readable: the file is " + std::to_string(k_registry_max_bytes + 13) +
           " bytes, more than the 16777216 a registry may take"},
  };
  for (const auto& c : cases) {
    // A fresh home per case keeps one case's file from reaching the next.
    TempHome home;
    write_bytes(home.data_dir() / "installs.json", c.bytes);
    auto loaded = load_registry(home.app());
    ASSERT_FALSE(loaded) << c.fault;
    EXPECT_EQ(loaded.error(), c.error) << c.fault;
    // Every reader of the registry passes the same text on.
    EXPECT_EQ(list_installed_tools(home.app()).error(), c.error) << c.fault;
    EXPECT_EQ(resolve_installed_tool(home.app(), "a").error(), c.error) << c.fault;
  }
}

TEST(LoadRegistry, FolderInPlaceOfTheFileIsAnIoError) {
  TempHome home;
  // A folder named installs.json makes reading and writing fail alike with the system's error
  // text, without the not-readable prefix.
  fs::create_directories(home.data_dir() / "installs.json");
  EXPECT_EQ(load_registry(home.app()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(save_registry(home.app(), {}).error(), "Is a directory (os error 21)");
}

TEST(SaveRegistry, CreatesTheFolderAndRoundTrips) {
  TempHome home;
  InstallRegistry registry;
  registry.tools["quarn"] = {"2.4.1", "bin\\quarn", "2026-12-16T06:09:24Z"};
  registry.tools["Brush"] = {"1.0.0", "brush-\xC3\xA9.sh", "2026-12-15T01:02:03Z"};
  // Saving must create the data folder, which this new home does not yet have.
  ASSERT_TRUE(save_registry(home.app(), registry));
  auto loaded = load_registry(home.app());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->tools.size(), 2u);
  EXPECT_EQ(loaded->tools["quarn"].entry, "bin\\quarn");
  EXPECT_EQ(loaded->tools["Brush"].entry, "brush-\xC3\xA9.sh");
  EXPECT_EQ(loaded->tools["Brush"].installed_at, "2026-12-15T01:02:03Z");

  // A shorter registry over a longer one leaves no tail of the old text behind.
  ASSERT_TRUE(save_registry(home.app(), {}));
  auto emptied = load_registry(home.app());
  ASSERT_TRUE(emptied) << emptied.error();
  EXPECT_TRUE(emptied->tools.empty());
}

TEST(SaveRegistry, FolderThatCannotBeCreated) {
  TempHome home;
  // A plain file where .local/share should be keeps the data folder from being created, so saving
  // reports the system's error.
  write_bytes(home.root() / ".local/share", "a file where the data folder's parent should be");
  EXPECT_EQ(save_registry(home.app(), {}).error(), "Not a directory (os error 20)");
}

TEST(Registry, NoDataFolderAnywhere) {
  TempHome home;
  // With the home's variables cleared no data folder can be found, and all four operations give
  // the same text.
  home.vars.clear();
  const std::string error = "no app data directory: unknown path";
  EXPECT_EQ(load_registry(home.app()).error(), error);
  EXPECT_EQ(save_registry(home.app(), {}).error(), error);
  EXPECT_EQ(list_installed_tools(home.app()).error(), error);
  EXPECT_EQ(resolve_installed_tool(home.app(), "quarn").error(), error);
}

TEST(ListInstalledTools, ByteOrderAndMissingFilesStillListed) {
  TempHome home;
  // Records are written as zeta, Alpha, beta with no tool files behind them, yet all three are
  // listed, in byte order: 'A' (0x41), 'b' (0x62), 'z' (0x7A).
  record_tool(home.app(), "zeta", {"1.0", "z", "2026-01-03T00:00:00Z"});
  record_tool(home.app(), "Alpha", {"2.0", "a\\b", "2026-01-02T00:00:00Z"});
  record_tool(home.app(), "beta", {"3.0", "b", "2026-01-01T00:00:00Z"});
  auto listed = list_installed_tools(home.app());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].slug, "Alpha");
  EXPECT_EQ((*listed)[1].slug, "beta");
  EXPECT_EQ((*listed)[2].slug, "zeta");
  // to_json puts the slug first, then version, entry and installedAt, written compact with the
  // backslash doubled.
  EXPECT_EQ(to_json((*listed)[0]).dump(),
            R"({"slug":"Alpha","version":"2.0","entry":"a\\b","installedAt":"2026-01-02T00:00:00Z"})");
}

// A hand-edited installs.json whose record would lead outside the tools folder: such a record
// is not listed, launching it names the record, nothing outside is run, and the file keeps it.
TEST(RegistryRecords, ARecordThatBreaksTheInstallRulesIsNeitherListedNorRun) {
  TempHome home;
  const fs::path data = home.data_dir();
  const fs::path ran = home.root() / "ran";
  // Each script would leave a file behind if it ran.
  const auto plant = [&](const fs::path& script) {
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
    ::chmod(script.c_str(), 0755);
  };
  plant(data / "tools/trav/run.sh");  // tools/evil/../trav
  plant(data / "x/1.0/run.sh");       // tools/../x/1.0
  plant(home.root() / "abs.sh");
  const fs::path good_ran = home.root() / "good-ran";
  // The only valid record; its script touches good-ran, so its start can be seen.
  install_script_tool(home, "good", "1.0", "run.sh", "touch '" + good_ran.string() + "'");
  struct Case {
    std::string slug;
    RegistryRecord record;
    std::string launch_error;  // launching it by its slug
  };
  const std::string abs = (home.root() / "abs.sh").string();
  // The slug ../x fails the slug rule before the registry is read, so its text has no record
  // prefix; the other five pass that rule and are refused for their version or entry. An entry
  // that is absolute, climbs out through .., starts with a drive like C:, or is empty counts as
  // unsafe.
  const Case cases[] = {
      {"evil", {"../trav", "run.sh", "t"}, "installs.json record evil is not valid: invalid tool version: ../trav"},
      {"../x", {"1.0", "run.sh", "t"}, "invalid tool slug: ../x"},
      {"abs", {"1.0", abs, "t"}, "installs.json record abs is not valid: unsafe entry: " + abs},
      {"climb",
       {"1.0", "bin/../../../x/1.0/run.sh", "t"},
       "installs.json record climb is not valid: unsafe entry: bin/../../../x/1.0/run.sh"},
      {"drive", {"1.0", "C:run.sh", "t"}, "installs.json record drive is not valid: unsafe entry: C:run.sh"},
      {"empty", {"1.0", "", "t"}, "installs.json record empty is not valid: unsafe entry: "},
  };
  // save_registry takes these records as given: they are judged when listed, resolved or launched,
  // not when written.
  for (const auto& c : cases) record_tool(home.app(), c.slug, c.record);

  auto listed = list_installed_tools(home.app());
  ASSERT_TRUE(listed) << listed.error();
  // Of seven records only good is listed; the refused ones drop out without failing the listing.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].slug, "good");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    // Launching and resolving refuse each record with the same text.
    auto launched = launch_tool(home.app(), c.slug, std::nullopt);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), c.launch_error);
    auto resolved = resolve_installed_tool(home.app(), c.slug);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), c.launch_error);
  }
  // The good record's tool starts after every refused launch: once it has run, nothing else had.
  EXPECT_TRUE(launch_tool(home.app(), "good", std::nullopt));
  // The script's file is waited for through eventually rather than checked at once.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(good_ran); }));
  EXPECT_FALSE(fs::exists(ran)) << "something outside the tools folder ran";

  // Saving another record keeps the broken ones as they were: nothing of the file is lost.
  record_tool(home.app(), "later", {"1.0", "run.sh", "t"});
  auto registry = load_registry(home.app());
  ASSERT_TRUE(registry) << registry.error();
  // Eight records: the six refused, good, and later, with the refused ones' values unchanged.
  EXPECT_EQ(registry->tools.size(), 8u);
  EXPECT_EQ(registry->tools.at("evil").version, "../trav");
  EXPECT_EQ(registry->tools.at("abs").entry, abs);
}

TEST(ResolveInstalledTool, FindsTheExecutable) {
  TempHome home;
  // The returned folder is tools/brush/1.2.0 under the data folder, and the executable is that
  // folder joined with the entry.
  const auto dir = install_script_tool(home, "brush", "1.2.0", "run.sh", "exit 0");
  auto resolved = resolve_installed_tool(home.app(), "brush");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->install_dir, dir);
  EXPECT_EQ(resolved->executable, dir / "run.sh");

  // The lookup is exact: letter case counts.
  EXPECT_EQ(resolve_installed_tool(home.app(), "Brush").error(), "Brush is not installed");
}

TEST(ResolveInstalledTool, BackslashEntryAndLinkToAFile) {
  TempHome home;
  const auto dir = home.data_dir() / "tools/quarn/2.4.1";
  write_bytes(dir / "bin/quarn", "#!/bin/sh\n");
  // quarn-link is a link to a file inside quarn's folder, and tools/linked/2.4.1 is a folder link
  // to that same folder, so linked resolves through both links.
  fs::create_symlink(dir / "bin/quarn", dir / "quarn-link");
  // The entry uses a backslash yet resolves to dir/bin/quarn, so the backslash is taken as a
  // folder separator.
  record_tool(home.app(), "quarn", {"2.4.1", "bin\\quarn", "2026-12-16T06:09:24Z"});
  record_tool(home.app(), "linked", {"2.4.1", "quarn-link", "2026-12-16T06:09:24Z"});
  fs::create_directories(home.data_dir() / "tools/linked");
  fs::create_directory_symlink(dir, home.data_dir() / "tools/linked/2.4.1");

  auto resolved = resolve_installed_tool(home.app(), "quarn");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->executable, dir / "bin/quarn");
  ASSERT_TRUE(resolve_installed_tool(home.app(), "linked"));
}

TEST(ResolveInstalledTool, MissingFilesTable) {
  TempHome home;
  // All three cases report the slug and version followed by this text.
  const std::string missing = " is registered but its files are missing; reinstall it";
  // Folder deleted after install.
  const auto gone = install_script_tool(home, "gone", "1.0", "run.sh", "exit 0");
  fs::remove_all(gone);
  // Entry names a folder.
  install_script_tool(home, "folder", "2.0", "bin/run.sh", "exit 0");
  // This record replaces the one just written with an entry naming the bin folder, which exists
  // but is not a file.
  record_tool(home.app(), "folder", {"2.0", "bin", "2026-12-16T06:09:24Z"});
  // Entry is a link whose target is gone.
  const auto dangling = home.data_dir() / "tools/dangling/3.0";
  fs::create_directories(dangling);
  fs::create_symlink(dangling / "nowhere", dangling / "run.sh");
  record_tool(home.app(), "dangling", {"3.0", "run.sh", "2026-12-16T06:09:24Z"});

  EXPECT_EQ(resolve_installed_tool(home.app(), "gone").error(), "gone 1.0" + missing);
  EXPECT_EQ(resolve_installed_tool(home.app(), "folder").error(), "folder 2.0" + missing);
  EXPECT_EQ(resolve_installed_tool(home.app(), "dangling").error(), "dangling 3.0" + missing);
}

TEST(ResolveInstalledTool, NameRuleBeforeTheRegistryIsRead) {
  TempHome home;
  // installs.json cannot be parsed, yet each call reports the slug, so the slug rule answers
  // first; a leading space, a .. path and an empty slug are each refused.
  write_bytes(home.data_dir() / "installs.json", "not json");
  EXPECT_EQ(resolve_installed_tool(home.app(), " quarn").error(), "invalid tool slug:  quarn");
  EXPECT_EQ(resolve_installed_tool(home.app(), "../x").error(), "invalid tool slug: ../x");
  EXPECT_EQ(resolve_installed_tool(home.app(), "").error(), "invalid tool slug: ");
}

// The poisoned mark lasts for the rest of the process, so it is exercised in a child process.
TEST(InstallRegistryLockDeathTest, HolderThatThrowsPoisonsEveryLaterOperation) {
  // The threadsafe style runs the child by re-executing the test binary rather than forking this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only when all four checks hold; the empty pattern accepts any output on
  // stderr.
  EXPECT_EXIT(
      {
        bool all = false;
        {  // std::exit runs no destructors: the home goes first
          TempHome home;
          install_script_tool(home, "brush", "1.0", "run.sh", "exit 0");
          try {
            (void)with_install_registry_lock([]() -> Status { throw std::runtime_error("disk went away"); });
          } catch (const std::runtime_error&) {
          }
          const std::string poisoned = "install registry lock poisoned";
          all = list_installed_tools(home.app()).error() == poisoned &&
                resolve_installed_tool(home.app(), "brush").error() == poisoned &&
                with_install_registry_lock([]() -> Status { return ok(); }).error() == poisoned &&
                // The name rule still answers first: it needs no lock.
                resolve_installed_tool(home.app(), "bad slug").error() == "invalid tool slug: bad slug";
        }
        std::exit(all ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstallRegistryLock, ErrorTextsDoNotPoison) {
  TempHome home;
  // A failure the holder returns comes back as its own text and leaves the lock usable, unlike a
  // throw.
  auto failed = with_install_registry_lock([]() -> Status { return fail("some failure"); });
  EXPECT_EQ(failed.error(), "some failure");
  EXPECT_TRUE(with_install_registry_lock([]() -> Status { return ok(); }));
}

TEST(InstallRegistryLock, ReadersAndWritersLoseNothing) {
  TempHome home;
  const App app = home.app();
  install_script_tool(home, "base", "1.0", "run.sh", "exit 0");
  // Six writers each add 20 distinct records, so with base the final count is 1 + 6 * 20 = 121.
  constexpr int k_writers = 6;
  constexpr int k_per_writer = 20;
  std::atomic<int> writers_left{k_writers};
  std::atomic<int> read_failures{0};
  std::atomic<int> shrinks{0};
  std::atomic<long> reads{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < k_writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < k_per_writer; ++i) {
        record_tool(app, "tool-" + std::to_string(w) + "-" + std::to_string(i), {"1.0", "run", "2026-12-16T06:09:24Z"});
      }
      // Counted down only after this writer's last record is saved, so readers keep reading until
      // every writer is done.
      --writers_left;
    });
  }
  for (int r = 0; r < 6; ++r) {
    threads.emplace_back([&, r] {
      std::size_t last = 0;
      while (writers_left > 0) {
        // Even-numbered readers list and compare counts; odd ones resolve base, which exists
        // throughout.
        if (r % 2 == 0) {
          auto listed = list_installed_tools(app);
          if (!listed) {
            ++read_failures;
            continue;
          }
          // Records are only ever added, so a listing smaller than the one before means a record
          // was dropped or an older file was read after a newer one.
          if (listed->size() < last) ++shrinks;
          last = listed->size();
        } else if (!resolve_installed_tool(app, "base")) {
          ++read_failures;
        }
        ++reads;
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(read_failures, 0) << "a reader met a torn file";
  EXPECT_EQ(shrinks, 0) << "a record was lost";
  // Shows the readers' loops ran at least once while writers were still active.
  EXPECT_GT(reads, 0);
  auto listed = list_installed_tools(app);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u + k_writers * k_per_writer);
}

// The listing runs on the window's thread: it answers while a writer holds this process's
// lock and the lock file (as one in its fsync would, or another launcher).
TEST(ListInstalledTools, AnswersWhileAWriterHoldsBothLocks) {
  TempHome home;
  install_script_tool(home, "brush", "1.0", "run.sh", "exit 0");
  std::promise<void> holding;
  std::promise<void> release;
  std::thread writer([&] {
    (void)with_install_registry_lock([&]() -> Status {
      // The file lock is held until the holder returns, so both the in-process lock and the lock
      // file stay held while the listing runs.
      auto file_lock = lock_file(home.data_dir() / "installs.json.lock");
      holding.set_value();
      release.get_future().wait();
      return ok();
    });
  });
  holding.get_future().wait();
  // The listing runs on its own thread so the test can give up after 30 seconds instead of
  // hanging.
  auto listing = std::async(std::launch::async, [&] { return list_installed_tools(home.app()); });
  const bool answered = listing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Releasing before the assertion lets the writer finish and be joined even when the listing
  // never answered; a failed ASSERT returning with the thread still joinable would end the
  // program.
  release.set_value();
  writer.join();
  ASSERT_TRUE(answered);
  auto tools = listing.get();
  ASSERT_TRUE(tools) << tools.error();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].slug, "brush");
}

}  // namespace
}  // namespace brassmoor
