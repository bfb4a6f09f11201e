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
#include <thread>

#include "common/file_lock.hpp"
#include "installer/install_tool.hpp"
#include "installer/leftover_sweep.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "showcase/transfer.hpp"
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

// What a crash leaves at each step, and what the sweep does with it: ours and unused goes,
// in use or not ours stays.
TEST(LeftoverSweep, RemovesCrashLeftoversAndNothingInUse) {
  TempHome home;
  const fs::path data = home.data_dir();
  const fs::path cache = home.cache_dir();
  const auto put = [](const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  // The registry lists painter 1.0 only.
  put(data / "tools/painter/1.0/tool");
  RecordingChannel channel;
  BundleServer server;
  const std::string bundle = testing::tool_bundle();
  server.serve("/p.zip", bundle);
  ASSERT_TRUE(run_install(home.app(), "painter", "1.0", server.url("/p.zip"), sha256_hex(bundle), channel));
  put(data / "tools/painter/0.9/tool");                   // a version the registry no longer lists
  put(data / "tools/painter/.incoming-a1b2c3/tool");      // a killed extraction
  put(data / "tools/painter/.incoming-d4e5f6-old/tool");  // a killed swap
  put(data / "tools/ghost/2.0/tool");                     // a slug never recorded
  put(data / "tools/busy/3.0/tool");                      // unlisted, but its install is running
  put(data / "downloads/.unfinished-painter-2.0-q1w2e3.zip");
  put(data / "downloads/.unfinished-busy-3.0-r4t5y6.zip");  // held by the running install
  put(data / "downloads/painter-1.0.zip");                  // not a name of ours today: left alone
  put(cache / "showcase-downloads/.scene.qrn.a1b2c3");
  put(cache / "showcase-downloads/scene.qrn", "kept");
  put(cache / ".session.json.z9x8c7");
  put(cache / "session.json", "kept");
  put(cache / ".hidden-of-someone-else");

  auto busy_lock = lock_folder(data / "tools/busy");
  ASSERT_TRUE(busy_lock);
  UniqueFd busy_zip(::open((data / "downloads/.unfinished-busy-3.0-r4t5y6.zip").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(busy_zip.get(), LOCK_EX), 0);

  sweep_leftovers(home.app());

  EXPECT_EQ(names_in(data / "tools/painter"), std::vector<std::string>{"1.0"});
  EXPECT_TRUE(names_in(data / "tools/ghost").empty());
  EXPECT_EQ(names_in(data / "tools/busy"), std::vector<std::string>{"3.0"});
  EXPECT_EQ(names_in(data / "downloads"),
            (std::vector<std::string>{".unfinished-busy-3.0-r4t5y6.zip", "painter-1.0.zip"}));
  EXPECT_EQ(names_in(cache / "showcase-downloads"), std::vector<std::string>{"scene.qrn"});
  EXPECT_EQ(names_in(cache), (std::vector<std::string>{".hidden-of-someone-else", "session.json", "showcase-downloads"}));
  EXPECT_TRUE(resolve_installed_tool(home.app(), "painter"));
}

TEST(LeftoverSweep, WithoutARegistryNoVersionFolderGoes) {
  TempHome home;
  const fs::path tool = home.data_dir() / "tools/painter/1.0/tool";
  fs::create_directories(tool.parent_path());
  std::ofstream(tool) << "x";
  sweep_leftovers(home.app());
  EXPECT_TRUE(fs::exists(tool));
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
