// Installs against what goes wrong in the field: stalled servers, a crash mid-extraction,
// several installs of one tool at once, hostile or foreign zips, a disk too small.
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "installer/install_tool.hpp"
#include "installer/support/bundle_server.hpp"
#include "support/ipc_fakes.hpp"
#include "installer/support/zip_builder.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/stalled_servers.hpp"
#include "support/temp_home.hpp"
#include "tools/launcher.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::BundleServer;
using testing::Child;
using testing::names_in;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::slurp;
using testing::TempHome;
using testing::ZipBuilder;
using testing::ZipMethod;

// Polls the condition every 2 ms until the deadline, then checks it once more, so a condition that
// turns true right at the limit still passes. The default limit is 20 seconds.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// Counts only regular files at any depth, so folders themselves add nothing. This is what lets a
// bundle of n data files count as n + 2.
std::size_t count_files(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

// A bundle of `files` small files beside its manifest and a /bin/sh entry that says `word`
// on standard error.
std::string many_file_bundle(std::size_t files, const std::string& word) {
  // The bundle holds files + 2 entries: the manifest, an executable run.sh, and the data files.
  // The data files are stored uncompressed, and run.sh is deflated with mode 0755.
  ZipBuilder zip;
  zip.file("manifest.json", R"({"name":"Multi","version":"x","entry":"bin/run.sh"})");
  zip.file("bin/run.sh", "#!/bin/sh\necho " + word + " >&2\n", ZipMethod::deflate, 0755);
  for (std::size_t i = 0; i < files; ++i)
    zip.file("data/f" + std::to_string(i), word + std::to_string(i), ZipMethod::store);
  return zip.bytes();
}

// gtest builds a new fixture for each test, so every test gets its own temporary home and bundle
// server.
class Hardened : public ::testing::Test {
 protected:
  // Serves the bundle at /slug-version.zip and passes its real SHA-256, so the hash check passes.
  // Progress messages go to a local channel that is then thrown away.
  Result<InstalledTool> install(const std::string& slug, const std::string& version, const std::string& bundle,
                                const InstallOptions& options = {}) {
    const std::string path = "/" + slug + "-" + version + ".zip";
    server.serve(path, bundle);
    RecordingChannel channel;
    return run_install(home.app(), slug, version, server.url(path), sha256_hex(bundle), channel, options);
  }
  fs::path tool_dir(const std::string& slug) const { return home.data_dir() / "tools" / slug; }
  fs::path zip_path(const std::string& slug, const std::string& version) const {
    return home.data_dir() / "downloads" / (slug + "-" + version + ".zip");
  }
  // If the registry fails to load, this records a non-fatal failure and returns an empty record.
  // It also returns an empty record when the slug is absent.
  RegistryRecord record_of(const std::string& slug) const {
    auto loaded = load_registry(home.app());
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded && loaded->tools.contains(slug) ? loaded->tools.at(slug) : RegistryRecord{};
  }
  fs::path log_of(const std::string& slug) const { return home.data_dir() / "launch-logs" / (slug + ".log"); }

  TempHome home;
  BundleServer server;
};

// Each stalled-server case must fail within the 1-second transfer limits. The error must start
// with that case's prefix, and no downloaded zip may be left behind.
TEST_F(Hardened, AStalledServerEndsTheInstall) {
  const TransferLimits limits{std::chrono::seconds(1), std::chrono::seconds(1)};
  const testing::StalledServers stalled(1'000'000, "PK\3\4");
  const auto cases = stalled.cases("/b.zip");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChannel channel;
    const auto start = Clock::now();
    auto installed =
        run_install(home.app(), "painter", "1.0", c.url, std::string(64, '0'), channel, {.transfer = limits});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.download_prefix)) << installed.error();
    EXPECT_GT(installed.error().size(), std::string_view(c.download_prefix).size());  // libcurl's own text follows
    // Ten seconds is well above the 1-second limits, yet far below how long a stalled transfer
    // would hang without them.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
  }
}

// Eight threads install the same slug at once. This runs twice: first with eight distinct
// versions, then with all eight sharing the version "same". The second pass runs on the home left
// by the first.
TEST_F(Hardened, EightInstallsOfOneSlugRunOneAfterAnother) {
  constexpr int k_installs = 8;
  constexpr std::size_t k_files = 40;
  std::vector<std::string> bundles;
  for (int i = 0; i < k_installs; ++i) {
    bundles.push_back(many_file_bundle(k_files, "v" + std::to_string(i)));
    server.serve("/multi-" + std::to_string(i) + ".zip", bundles.back());
  }
  for (bool same_version : {false, true}) {
    SCOPED_TRACE(same_version ? "one version" : "different versions");
    // Every slot starts as a failure, so a thread that never wrote its result shows up as a failed
    // install.
    std::vector<Result<InstalledTool>> results(k_installs, fail("not run"));
    std::vector<std::thread> threads;
    for (int i = 0; i < k_installs; ++i) {
      // The thread captures i by value and the rest by reference. Each thread writes only its own
      // results slot, so the vector needs no lock.
      threads.emplace_back([&, i] {
        RecordingChannel own;
        const std::string version = same_version ? "same" : std::to_string(i);
        results[i] = run_install(home.app(), "multi", version, server.url("/multi-" + std::to_string(i) + ".zip"),
                                 sha256_hex(bundles[i]), own);
      });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < k_installs; ++i) ASSERT_TRUE(results[i]) << i << ": " << results[i].error();

    const RegistryRecord record = record_of("multi");
    // Exactly one version folder must remain, and it must be the one the registry names, whichever
    // install finished last.
    EXPECT_EQ(names_in(tool_dir("multi")), std::vector<std::string>{record.version});
    // 40 data files plus the manifest and run.sh gives 42.
    EXPECT_EQ(count_files(tool_dir("multi") / record.version), k_files + 2);
    auto resolved = resolve_installed_tool(home.app(), "multi");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_TRUE(names_in(home.data_dir() / "downloads").empty());  // every zip removed, no lock file left
  }
}

TEST_F(Hardened, AReinstallKilledMidExtractionKeepsTheOldVersion) {
  // The old install has 500 data files. Its contents "old0".."old499" and its "old" output let
  // later checks tell it apart from the new bundle.
  ASSERT_TRUE(install("multi", "1.0", many_file_bundle(500, "old")));
  const RegistryRecord before = record_of("multi");
  // 20,000 files make the extraction long enough to catch and kill partway through.
  const std::string bigger = many_file_bundle(20'000, "new");
  server.serve("/again.zip", bigger);

  Child child([&] {
    RecordingChannel channel;
    auto again = run_install(home.app(), "multi", "1.0", server.url("/again.zip"), sha256_hex(bigger), channel);
    return again ? 0 : 1;
  });
  // Kill it once its work folder holds a good part of the new files.
  const bool mid_extraction = eventually([&] {
    for (const auto& name : names_in(tool_dir("multi"))) {
      // A reinstall extracts into a ".incoming-" folder inside the slug's folder. More than 2,000
      // data files there means extraction is well under way.
      if (name.starts_with(".incoming-") && names_in(tool_dir("multi") / name / "data").size() > 2'000) return true;
    }
    return false;
  });
  // The child is killed and reaped before the asserts run, so a failed wait never leaves it
  // running.
  child.kill_now();
  const int status = child.wait();
  ASSERT_TRUE(mid_extraction);
  // WIFSIGNALED is false when the child exited on its own, meaning the install finished or failed
  // before the kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the reinstall finished before it could be killed";

  const RegistryRecord after = record_of("multi");
  EXPECT_EQ(after.version, before.version);
  EXPECT_EQ(after.installed_at, before.installed_at);
  // 500 old data files plus the manifest and run.sh give 502. Any new file that leaked in would
  // change the count.
  EXPECT_EQ(count_files(tool_dir("multi") / "1.0"), 502u);
  EXPECT_EQ(slurp(tool_dir("multi") / "1.0/data/f499"), "old499");
  ASSERT_TRUE(launch_tool(home.app(), "multi", std::nullopt));
  // run.sh echoes "old" to standard error, and the launcher's log for the slug is expected to hold
  // exactly that line.
  EXPECT_TRUE(eventually([&] { return slurp(log_of("multi")) == "old\n"; }));

  // The next install of the slug clears the leftovers, even one that fails.
  server.serve("/b.zip", bigger);
  RecordingChannel channel;
  // The wrong hash makes this install fail. The leftover work folders must be gone all the same.
  auto wrong = run_install(home.app(), "multi", "2.0", server.url("/b.zip"), std::string(64, '0'), channel);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(names_in(tool_dir("multi")), std::vector<std::string>{"1.0"});
}

TEST_F(Hardened, AZipWithoutUnixModesLaunches) {
  const std::string bundle = ZipBuilder()
                                 .file("manifest.json", R"({"name":"Win","version":"1","entry":"bin\\run.sh"})")
                                 .file("bin/run.sh", "#!/bin/sh\necho launched >&2\n")
                                 .without_unix_modes()
                                 .bytes();
  auto installed = install("winzip", "1.0", bundle);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(launch_tool(home.app(), "winzip", std::nullopt));
  EXPECT_TRUE(eventually([&] { return slurp(log_of("winzip")) == "launched\n"; }));
}

TEST_F(Hardened, ABundleTooBigForTheDiskLeavesNothing) {
  const std::string bundle = testing::tool_bundle();
  InstallOptions tight;
  // The disk-space hook reports 10 free bytes, so the size check refuses the bundle before
  // anything is unpacked.
  tight.extract.disk_space = [](const fs::path&) -> Result<DiskSpace> { return DiskSpace{.free_bytes = 10}; };
  auto installed = install("painter", "1.0", bundle, tight);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("could not extract bundle: it unpacks to ")) << installed.error();
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
  EXPECT_TRUE(names_in(tool_dir("painter")).empty());
  // A failed first install must not create the registry file.
  EXPECT_FALSE(fs::exists(home.data_dir() / "installs.json"));
}

// A real small file system: a 64 MiB tmpfs in a mount namespace of a child's own. Needs the
// right to make one (root, or user namespaces); skipped otherwise.
TEST_F(Hardened, BombAndLyingEntryFailFastOnASmallDisk) {
  // The bomb overflows the 64 MiB disk with sizes it declares truthfully. The liar would fit by
  // its declared 10 bytes, but it inflates to 48 MiB.
  const std::string manifest = R"({"name":"B","version":"1","entry":"tool"})";
  // 128 MiB of zeros deflate to a few hundred KiB; the sizes are declared honestly.
  const std::string bomb = ZipBuilder()
                               .file("manifest.json", manifest)
                               .file("tool", "x", ZipMethod::store, 0755)
                               .file("zeros.bin", std::string(128u << 20, '\0'))
                               .bytes();
  // 48 MiB that declares 10 bytes: it would fit, but it lies.
  const std::string liar = testing::with_declared_size(
      ZipBuilder().file("manifest.json", manifest).file("tool", std::string(48u << 20, '\0')).bytes(), "tool", 10);
  server.serve("/bomb.zip", bomb);
  server.serve("/liar.zip", liar);

  // The child exits with this code when it cannot mount the small disk, and the parent turns it
  // into a skip.
  constexpr int k_skip = 77;
  Child child([&]() -> int {
    const fs::path disk = home.root() / "small-disk";
    fs::create_directories(disk);
    // Unsharing gives the child its own mount namespace. Making / recursively private keeps the
    // tmpfs mount from propagating outside it. Any failing step means the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m") != 0) {
      return k_skip;
    }
    App app;
    // Only HOME is defined, and it points at the tmpfs, so the launcher's data folder lands on the
    // small disk.
    app.env = [disk](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return disk.string();
      return std::nullopt;
    };
    // Free space is the count of available blocks times the fragment size. The return value of
    // statvfs is not checked.
    const auto free_now = [&] {
      struct statvfs info;
      ::statvfs(disk.c_str(), &info);
      return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    };
    int failures = 0;
    for (const auto& [path, prefix] :
         {std::pair<std::string, std::string>{"/bomb.zip", "could not extract bundle: it unpacks to "},
          {"/liar.zip", "could not extract bundle: tool: entry inflates beyond its declared size of 10 bytes"}}) {
      const std::string& bytes = path == "/bomb.zip" ? bomb : liar;
      RecordingChannel channel;
      const std::uint64_t before = free_now();
      const auto start = Clock::now();
      auto installed = run_install(app, "bomb", "1.0", server.url(path), sha256_hex(bytes), channel);
      const auto took = Clock::now() - start;
      const std::uint64_t after = free_now();
      // An install passes only when all of these hold: it fails with the expected prefix, leaves
      // free space exactly as it found it, takes under 10 seconds, and leaves nothing in the
      // tool's folder on the small disk.
      const bool good = !installed && installed.error().starts_with(prefix) && after == before &&
                        took < std::chrono::seconds(10) &&
                        names_in(disk / ".local/share/studio.brassmoor.launcher/tools/bomb").empty();
      // A failing case is printed to standard error and counted. The child's exit status carries
      // the number of failing cases back to the parent.
      if (!good) {
        std::fprintf(stderr, "%s: %s, free %llu -> %llu\n", path.c_str(),
                     installed ? "installed" : installed.error().c_str(), static_cast<unsigned long long>(before),
                     static_cast<unsigned long long>(after));
        ++failures;
      }
    }
    return failures;
  });
  const int status = child.wait();
  // The child must exit normally rather than die from a signal. Its exit status is then either the
  // skip code or a failure count that must be zero.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == k_skip) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brassmoor
