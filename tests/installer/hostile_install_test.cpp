// Installs and showcase downloads against input that tries to fill the disk or to slip one
// bundle in for another, and the start-up sweep after crashes.
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "common/file_lock.hpp"
#include "installer/install_tool.hpp"
#include "installer/leftover_sweep.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "showcase/transfer.hpp"
#include "support/eventually.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"
#include "support/loopback_server.hpp"
#include "support/stalling_server.hpp"
#include "support/temp_home.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::Child;
using testing::names_in;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::slurp;
using testing::TempHome;
using testing::ZipBuilder;
using testing::ZipMethod;

std::string named_bundle(const std::string& name, std::size_t padding) {
  return ZipBuilder()
      .file("manifest.json", R"({"name":")" + name + R"(","version":"1","entry":"tool"})")
      .file("tool", "#!/bin/sh\n", ZipMethod::store, 0755)
      .file("pad.bin", std::string(padding, name[0]), ZipMethod::store)
      .bytes();
}

// "a-b" + "1" and "a" + "b-1" once met in downloads/a-b-1.zip. Run side by side many times,
// each install must still end with its own bundle.
TEST(HostileInstall, InstallsWhoseNamesJoinAlikeEachGetTheirOwnBundle) {
  TempHome home;
  BundleServer server;
  const std::string first = named_bundle("First", 3u << 20);
  const std::string second = named_bundle("Second", 3u << 20);
  server.serve("/first.zip", first);
  server.serve("/second.zip", second);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Result<InstalledTool> a = fail("not run"), b = fail("not run");
    std::thread one([&] {
      RecordingChannel channel;
      a = run_install(home.app(), "a-b", "1", server.url("/first.zip"), sha256_hex(first), channel);
    });
    std::thread two([&] {
      RecordingChannel channel;
      b = run_install(home.app(), "a", "b-1", server.url("/second.zip"), sha256_hex(second), channel);
    });
    one.join();
    two.join();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_NE(slurp(home.data_dir() / "tools/a-b/1/manifest.json").find("First"), std::string::npos);
    EXPECT_NE(slurp(home.data_dir() / "tools/a/b-1/manifest.json").find("Second"), std::string::npos);
    EXPECT_TRUE(names_in(home.data_dir() / "downloads").empty());
  }
}

// A small real file system (tmpfs) in a mount namespace of a child's own, HOME on it.
// Answers the child's exit status; 77 when no tmpfs can be made here.
constexpr int k_skip = 77;
int on_small_disk(const TempHome& home, const std::string& options,
                  const std::function<int(const App&, const fs::path&)>& body) {
  Child child([&]() -> int {
    const fs::path disk = home.root() / "small-disk";
    fs::create_directories(disk);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      return k_skip;
    }
    App app;
    app.env = [disk](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return disk.string();
      return std::nullopt;
    };
    return body(app, disk);
  });
  return child.wait();
}

std::uint64_t free_bytes(const fs::path& disk) {
  struct statvfs info {};
  ::statvfs(disk.c_str(), &info);
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Files under `folder`, recursively (none when it is missing).
std::size_t files_under(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    count += it->is_regular_file() ? 1 : 0;
  }
  return count;
}

// An endless chunked body, and a head that announces a terabyte.
class FloodServer {
 public:
  FloodServer() {
    m_loopback.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [](std::size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, 'z');
        return sink.write(block.data(), block.size());
      });
    });
    m_loopback.start();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_loopback.port()) + path;
  }

 private:
  testing::LoopbackServer m_loopback;
};

TEST(HostileInstall, NothingFillsTheDisk) {
  TempHome home;
  FloodServer flood;
  testing::StallingServer terabyte(testing::Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n",
                                   "PK\3\4");
  BundleServer server;
  // 20,000 one-byte files: 20 KB declared, but every file takes a block (80 MB here).
  ZipBuilder many;
  many.file("manifest.json", R"({"name":"M","version":"1","entry":"tool"})").file("tool", "x", ZipMethod::store, 0755);
  for (int i = 0; i < 20'000; ++i) many.file("d/f" + std::to_string(i), "x", ZipMethod::store);
  const std::string many_files = many.bytes();
  server.serve("/many.zip", many_files);
  // Empty files take no block on tmpfs, but an inode each: more than this disk has.
  ZipBuilder empties;
  empties.file("manifest.json", R"({"name":"E","version":"1","entry":"tool"})").file("tool", "x", ZipMethod::store, 0755);
  for (int i = 0; i < 3'000; ++i) empties.file("e/f" + std::to_string(i), "", ZipMethod::store);
  const std::string empty_files = empties.bytes();
  server.serve("/empties.zip", empty_files);

  const int status = on_small_disk(home, "size=32m,nr_inodes=2000", [&](const App& app, const fs::path& disk) {
    const TransferLimits limits{std::chrono::seconds(5), std::chrono::seconds(5)};
    struct Case {
      const char* name;
      std::string url;
      std::string sha256;
      std::string prefix;
    };
    const Case cases[] = {
        {"endless chunked body", flood.url("/endless"), std::string(64, '0'), "not enough disk space: stopped after "},
        {"a terabyte announced", terabyte.url("/big.zip"), std::string(64, '0'),
         "not enough disk space: the download is 1099511627776 bytes, "},
        {"many small files", server.url("/many.zip"), sha256_hex(many_files), "could not extract bundle: it unpacks to "},
        {"more files than inodes", server.url("/empties.zip"), sha256_hex(empty_files),
         "could not extract bundle: it unpacks to 3004 files and folders but only "},
    };
    int failures = 0;
    for (const auto& c : cases) {
      const std::uint64_t before = free_bytes(disk);
      RecordingChannel channel;
      auto installed = run_install(app, "flood", "1.0", c.url, c.sha256, channel, {.transfer = limits});
      const fs::path data = disk / ".local/share/studio.brassmoor.launcher";
      const bool good =
          !installed && installed.error().starts_with(c.prefix) && free_bytes(disk) == before && files_under(data) == 0;
      if (!good) {
        std::fprintf(stderr, "%s: %s, free %llu -> %llu\n", c.name, installed ? "installed" : installed.error().c_str(),
                     static_cast<unsigned long long>(before), static_cast<unsigned long long>(free_bytes(disk)));
        ++failures;
      }
    }
    // The same for showcase downloads without an expected size.
    const Case downloads[] = {
        {"endless showcase file", flood.url("/endless"), "", "not enough disk space: stopped after "},
        {"a terabyte announced", terabyte.url("/big.qrn"), "",
         "not enough disk space: the download is 1099511627776 bytes, "},
    };
    for (const auto& c : downloads) {
      const std::uint64_t before = free_bytes(disk);
      auto fetched = download_showcase_file(app, c.url, "scene.qrn", std::nullopt, limits);
      const fs::path folder = disk / ".cache/studio.brassmoor.launcher/showcase-downloads";
      const bool good =
          !fetched && fetched.error().starts_with(c.prefix) && free_bytes(disk) == before && names_in(folder).empty();
      if (!good) {
        std::fprintf(stderr, "%s: %s, free %llu -> %llu\n", c.name, fetched ? "fetched" : fetched.error().c_str(),
                     static_cast<unsigned long long>(before), static_cast<unsigned long long>(free_bytes(disk)));
        ++failures;
      }
    }
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == k_skip) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Work already running holds its space: on a 96 MiB disk, a second piece of work that fits
// alone but not beside it is refused at its preflight, and the first one completes.
TEST(HostileInstall, ConcurrentWorkNeverSharesTheSameFreeSpace) {
  TempHome home;
  BundleServer server;
  // 50 MiB unpacked from a zip of a few kilobytes: the downloads never matter, the unpacking does.
  const std::string big = ZipBuilder()
                              .file("manifest.json", R"({"name":"Big","version":"1","entry":"tool"})")
                              .file("tool", "#!/bin/sh\n", ZipMethod::store, 0755)
                              .file("pad.bin", std::string(50u << 20, '\0'))
                              .bytes();
  server.serve("/big.zip", big);
  const std::string half_head = "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n";
  testing::StallingServer stalled(testing::Stall::after_head, half_head, "PK\3\4");

  const int status = on_small_disk(home, "size=96m", [&](const App& app, const fs::path& disk) {
    const fs::path data = disk / ".local/share/studio.brassmoor.launcher";
    const auto install = [&](const std::string& slug, const std::string& url, const std::string& sha,
                             const TransferLimits& limits = {}) {
      RecordingChannel channel;
      return run_install(app, slug, "1.0", url, sha, channel, {.transfer = limits});
    };
    const auto listed = [&] {
      std::vector<std::string> slugs;
      if (auto tools = list_installed_tools(app)) {
        for (const auto& tool : *tools) slugs.push_back(tool.slug);
      }
      return slugs;
    };
    int failures = 0;
    const auto check = [&](bool good, const std::string& what) {
      if (!good) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      }
    };

    // 1. A download that announced 50 MiB and stalls holds them while it waits.
    std::thread holder([&] {
      auto held = install("held", stalled.url("/held.zip"), std::string(64, '0'),
                          {std::chrono::seconds(5), std::chrono::seconds(2)});
      check(!held && held.error().starts_with("download interrupted: "), "held: " + (held ? "installed" : held.error()));
    });
    // Its head is in, and its 50 MiB promised, once the four bytes after the head are written.
    const bool head_in = testing::eventually([&] {
      for (const auto& name : names_in(data / "downloads")) {
        std::error_code ignored;
        if (fs::file_size(data / "downloads" / name, ignored) == 4) return true;
      }
      return false;
    });
    check(head_in, "the stalled download never got its head");
    struct Refused {
      const char* name;
      std::function<std::string()> attempt;  // the error text, or "" on success
      std::string prefix;
    };
    const Refused refused[] = {
        {"an install unpacking 50 MiB",
         [&] {
           auto r = install("big", server.url("/big.zip"), sha256_hex(big));
           return r ? std::string() : r.error();
         },
         "could not extract bundle: it unpacks to "},
        {"a second download announcing 50 MiB",
         [&] {
           auto r = install("other", stalled.url("/other.zip"), std::string(64, '0'));
           return r ? std::string() : r.error();
         },
         "not enough disk space: the download is 52428800 bytes, "},
        {"a showcase download announcing 50 MiB",
         [&] {
           auto r = download_showcase_file(app, stalled.url("/scene.qrn"), "scene.qrn", std::nullopt);
           return r ? std::string() : r.error();
         },
         "not enough disk space: the download is 52428800 bytes, "},
    };
    for (const auto& r : refused) {
      const std::string error = r.attempt();
      check(error.starts_with(r.prefix), std::string(r.name) + ": " + (error.empty() ? "went ahead" : error));
    }
    holder.join();
    // Nothing of the refused work stays; the stalled download's promise went with it.
    check(names_in(data / "downloads").empty(), "downloads left");
    check(names_in(data / "tools/big").empty() && listed().empty(), "a refused install left something");
    auto after = install("big", server.url("/big.zip"), sha256_hex(big));
    check(after.has_value(), "the install after the download ended: " + (after ? "" : after.error()));
    std::error_code ignored;
    fs::remove_all(data / "tools/big", ignored);
    fs::remove(data / "installs.json", ignored);

    // 2. Two installs at once, each fitting alone: exactly one completes, whole; the other is
    //    refused before it writes, and the disk never fills.
    Result<InstalledTool> one = fail("not run"), two = fail("not run");
    std::thread a([&] { one = install("one", server.url("/big.zip"), sha256_hex(big)); });
    std::thread b([&] { two = install("two", server.url("/big.zip"), sha256_hex(big)); });
    a.join();
    b.join();
    check(one.has_value() != two.has_value(), "both installs " + std::string(one ? "completed" : "failed"));
    const Result<InstalledTool>& loser = one ? two : one;
    const std::string winner = one ? "one" : "two";
    check(!loser && loser.error().starts_with("could not extract bundle: it unpacks to "),
          "the second install: " + (loser ? "installed" : loser.error()));
    check(listed() == std::vector<std::string>{winner}, "the registry lists more than the winner");
    check(fs::file_size(data / "tools" / winner / "1.0/pad.bin") == (50u << 20), "the winner is not whole");
    check(names_in(data / "tools" / (one ? "two" : "one")).empty(), "the loser left files");
    check(free_bytes(disk) > (40u << 20), "the disk filled");
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == k_skip) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

void put(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// What a crash leaves at each step, and what the sweep does with it: ours, marked and unused
// goes; in use, unmarked, linked or not ours stays.
TEST(LeftoverSweep, RemovesOnlyWhatItCanProveIsItsOwn) {
  TempHome home;
  const fs::path data = home.data_dir();
  const fs::path cache = home.cache_dir();
  const fs::path outside = home.root() / "outside";
  RecordingChannel channel;
  BundleServer server;
  const std::string bundle = testing::tool_bundle();
  server.serve("/p.zip", bundle);
  ASSERT_TRUE(run_install(home.app(), "painter", "1.0", server.url("/p.zip"), sha256_hex(bundle), channel));
  EXPECT_EQ(names_in(data / "tools/painter"), std::vector<std::string>{"1.0"}) << "the mark goes with the record";
  const std::string registry_before = slurp(data / "installs.json");

  put(data / "tools/painter/0.9/tool");                   // unlisted but unmarked: not provably ours
  put(data / "tools/painter/2.0/tool");                   // put in place, never recorded
  put(data / "tools/painter/.unrecorded-2.0", "");        //   (its mark)
  put(data / "tools/painter/.unrecorded-1.0", "");        // recorded, killed before the mark went
  put(data / "tools/painter/.unrecorded-3.0", "");        // a mark whose folder is gone
  put(data / "tools/painter/.incoming-a1b2c3/tool");      // a killed extraction
  put(data / "tools/painter/.incoming-d4e5f6-old/tool");  // a killed swap
  put(data / "tools/ghost/2.0/tool");                     // a slug never recorded, unmarked
  put(data / "tools/ghost2/1.0/tool");                    // a first install killed before its record
  put(data / "tools/ghost2/.unrecorded-1.0", "");
  put(data / "tools/busy/3.0/tool");  // marked, but its install is running
  put(data / "tools/busy/.unrecorded-3.0", "");
  put(outside / "Games/OtherGame/1.0/game");  // someone else's, reached through links
  put(outside / "Games/OtherGame/.unrecorded-1.0", "");
  put(outside / "Games/.incoming-zzz/keep");
  put(outside / "v4/tool");
  fs::create_directory_symlink(outside / "Games", data / "tools/linked");
  fs::create_directory_symlink(outside / "v4", data / "tools/painter/4.0");
  put(data / "tools/painter/.unrecorded-4.0", "");  // a mark beside a link: the link stays
  put(data / "downloads/.unfinished-painter-2.0-q1w2e3.zip");
  put(data / "downloads/.unfinished-busy-3.0-r4t5y6.zip");  // held by the running install
  put(data / "downloads/painter-1.0.zip");                  // not a name of ours today: left alone
  put(cache / "showcase-downloads/.scene.qrn.a1b2c3");
  put(cache / "showcase-downloads/scene.qrn", "kept");
  put(cache / ".session.json.z9x8c7");
  put(cache / "session.json", "kept");
  put(cache / ".hidden-of-someone-else");
  put(cache / "showcase-derive/.derive-k1l2m3/derive.ron");       // a killed derivation
  put(cache / "showcase-derive/.derive-n4o5p6/derive.ron");       // one still running
  put(cache / "showcase-derive/1797314964987-Ab3dEf/model.glb");  // an answer: kept

  auto busy_lock = lock_folder(data / "tools/busy");
  ASSERT_TRUE(busy_lock);
  UniqueFd busy_zip(::open((data / "downloads/.unfinished-busy-3.0-r4t5y6.zip").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(busy_zip.get(), LOCK_EX), 0);
  auto derive_lock = lock_folder(cache / "showcase-derive/.derive-n4o5p6");
  ASSERT_TRUE(derive_lock);

  ::testing::internal::CaptureStderr();
  sweep_leftovers(home.app());
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(names_in(data / "tools/painter"), (std::vector<std::string>{"0.9", "1.0", "4.0"}));
  EXPECT_EQ(names_in(data / "tools/ghost"), std::vector<std::string>{"2.0"});
  EXPECT_TRUE(names_in(data / "tools/ghost2").empty());
  EXPECT_EQ(names_in(data / "tools/busy"), (std::vector<std::string>{".unrecorded-3.0", "3.0"}));
  EXPECT_EQ(names_in(outside / "Games"), (std::vector<std::string>{".incoming-zzz", "OtherGame"}));
  EXPECT_EQ(names_in(outside / "Games/OtherGame"), (std::vector<std::string>{".unrecorded-1.0", "1.0"}));
  EXPECT_EQ(names_in(outside / "v4"), std::vector<std::string>{"tool"});
  EXPECT_EQ(names_in(data / "downloads"),
            (std::vector<std::string>{".unfinished-busy-3.0-r4t5y6.zip", "painter-1.0.zip"}));
  EXPECT_EQ(names_in(cache / "showcase-downloads"), std::vector<std::string>{"scene.qrn"});
  EXPECT_EQ(names_in(cache), (std::vector<std::string>{".hidden-of-someone-else", "session.json", "showcase-derive",
                                                       "showcase-downloads"}));
  EXPECT_EQ(names_in(cache / "showcase-derive"), (std::vector<std::string>{".derive-n4o5p6", "1797314964987-Ab3dEf"}));
  EXPECT_EQ(slurp(data / "installs.json"), registry_before);
  EXPECT_TRUE(resolve_installed_tool(home.app(), "painter"));
  EXPECT_EQ(said, "brassmoor: start-up sweep left " + (data / "tools/linked").string() + " alone: it is a link\n");
}

// tools/ a link to a folder on another disk that holds other things too: nothing there is
// touched, whatever it is named, and one line says why.
TEST(LeftoverSweep, ALinkedToolsFolderIsLeftAlone) {
  TempHome home;
  const fs::path other_disk = home.root() / "other-disk";
  put(other_disk / "Photos/2023/a.jpg");
  put(other_disk / "backup/1.0/file");
  put(other_disk / "backup/.unrecorded-1.0", "");
  put(other_disk / "backup/.incoming-abcdef/file");
  fs::create_directories(home.data_dir());
  fs::create_directory_symlink(other_disk, home.data_dir() / "tools");
  put(home.data_dir() / "installs.json", "{\n  \"tools\": {}\n}");

  ::testing::internal::CaptureStderr();
  sweep_leftovers(home.app());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(names_in(other_disk), (std::vector<std::string>{"Photos", "backup"}));
  EXPECT_EQ(names_in(other_disk / "backup"), (std::vector<std::string>{".incoming-abcdef", ".unrecorded-1.0", "1.0"}));
  EXPECT_EQ(names_in(other_disk / "Photos/2023"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(said, "brassmoor: start-up sweep left " + (home.data_dir() / "tools").string() + " alone: it is a link\n");
}

// installs.json restored from an older backup, emptied, lost or broken: no installed tool
// goes, with the files it kept; only a folder still carrying the installer's mark does, and
// only when the registry can be read.
TEST(LeftoverSweep, NoRegistryStateRemovesAnUnmarkedTool) {
  BundleServer server;
  const std::string bundle = testing::tool_bundle();
  server.serve("/t.zip", bundle);
  const std::string backup =
      "{\n  \"tools\": {\n    \"alpha\": {\n      \"version\": \"1.0\",\n      \"entry\": "
      "\"bin/tool\",\n      \"installedAt\": \"2026-01-01T00:00:00Z\"\n    }\n  }\n}";
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // none: the file is gone
    bool marked_goes;
  };
  const Case cases[] = {
      {"restored from before two installs", backup, true},
      {"a valid empty registry", std::string("{\n  \"tools\": {}\n}"), true},
      {"no registry at all", std::nullopt, true},
      {"a broken registry", std::string("{\"tools\": {"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path tools = home.data_dir() / "tools";
    RecordingChannel channel;
    for (const char* slug : {"alpha", "beta", "gamma"}) {
      ASSERT_TRUE(run_install(home.app(), slug, "1.0", server.url("/t.zip"), sha256_hex(bundle), channel));
    }
    put(tools / "beta/1.0/kept-by-the-tool.txt", "user work");
    put(tools / "delta/1.0/tool");  // an install killed before its record
    put(tools / "delta/.unrecorded-1.0", "");
    const fs::path registry = home.data_dir() / "installs.json";
    if (c.registry) {
      put(registry, *c.registry);
    } else {
      fs::remove(registry);
    }

    sweep_leftovers(home.app());

    for (const char* slug : {"alpha", "beta", "gamma"}) {
      EXPECT_EQ(names_in(tools / slug), std::vector<std::string>{"1.0"}) << slug;
      EXPECT_TRUE(fs::is_regular_file(tools / slug / "1.0/bin/tool")) << slug;
    }
    EXPECT_EQ(slurp(tools / "beta/1.0/kept-by-the-tool.txt"), "user work");
    const std::vector<std::string> delta_left =
        c.marked_goes ? std::vector<std::string>{} : std::vector<std::string>{".unrecorded-1.0", "1.0"};
    EXPECT_EQ(names_in(tools / "delta"), delta_left);
    EXPECT_EQ(c.registry ? slurp(registry) : std::string("(none)"), c.registry.value_or("(none)"));
  }
}

// An install whose record cannot be saved leaves its version folder marked; the next start
// removes it, and a later install of the same version works.
TEST(LeftoverSweep, AnInstallThatCouldNotRecordIsRemovedAtTheNextStart) {
  TempHome home;
  BundleServer server;
  const std::string bundle = testing::tool_bundle();
  server.serve("/t.zip", bundle);
  const fs::path lock = home.data_dir() / "installs.json.lock";
  fs::create_directories(lock);  // the registry's lock file cannot be opened
  RecordingChannel channel;
  auto failed = run_install(home.app(), "painter", "1.0", server.url("/t.zip"), sha256_hex(bundle), channel);
  ASSERT_FALSE(failed);
  EXPECT_EQ(names_in(home.data_dir() / "tools/painter"), (std::vector<std::string>{".unrecorded-1.0", "1.0"}));
  fs::remove(lock);

  sweep_leftovers(home.app());
  EXPECT_TRUE(names_in(home.data_dir() / "tools/painter").empty());
  EXPECT_FALSE(fs::exists(home.data_dir() / "installs.json"));
  ASSERT_TRUE(run_install(home.app(), "painter", "1.0", server.url("/t.zip"), sha256_hex(bundle), channel));
  EXPECT_EQ(names_in(home.data_dir() / "tools/painter"), std::vector<std::string>{"1.0"});
}

// kill -9 in the middle of a download: the unfinished file stays until the next start.
TEST(LeftoverSweep, AnInstallKilledMidDownloadLeavesWhatTheSweepRemoves) {
  TempHome home;
  testing::StallingServer half(testing::Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
                               std::string(300'000, 'z'));
  const fs::path downloads = home.data_dir() / "downloads";
  Child child([&] {
    RecordingChannel channel;
    return run_install(home.app(), "painter", "1.0", half.url("/p.zip"), std::string(64, '0'), channel) ? 0 : 1;
  });
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    const auto names = names_in(downloads);
    started = names.size() == 1 && fs::file_size(downloads / names[0]) >= 300'000;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(started);
  child.kill_now();
  (void)child.wait();
  ASSERT_EQ(names_in(downloads).size(), 1u);
  EXPECT_TRUE(names_in(downloads)[0].starts_with(".unfinished-painter-1.0-"));

  sweep_leftovers(home.app());
  EXPECT_TRUE(names_in(downloads).empty());
}

}  // namespace
}  // namespace brassmoor
