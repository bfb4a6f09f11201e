// Two launcher processes of one user on one small disk (a 56 MiB tmpfs in a mount namespace
// of the test's own): they keep one reserve between them.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/disk_ledger.hpp"
#include "common/disk_space.hpp"
#include "installer/install_tool.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"
#include "support/stalling_server.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::Child;
using testing::names_in;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::TempHome;
using testing::ZipBuilder;
using testing::ZipMethod;

constexpr int k_skip = 77;

std::uint64_t free_bytes(const fs::path& disk) {
  struct statvfs info {};
  ::statvfs(disk.c_str(), &info);
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// A bundle of a few kilobytes that unpacks to 30 MiB: one fits the disk, two do not.
std::string bundle_of(const std::string& name) {
  return ZipBuilder()
      .file("manifest.json", R"({"name":")" + name + R"(","version":"1","entry":"tool"})")
      .file("tool", "#!/bin/sh\n", ZipMethod::store, 0755)
      .file("pad.bin", std::string(30u << 20, '\0'))
      .bytes();
}

// A launcher process: shares the ledger as start-up does, waits for `go`, installs.
// Exit 0 installed, 1 refused at its preflight, 2 anything else (a full disk above all).
int launcher_install(const App& app, const fs::path& data, const std::string& slug, const std::string& url,
                     const std::string& sha, int go) {
  if (!share_disk_ledger(data / k_shared_ledger_folder)) return 3;
  char byte = 0;
  if (go >= 0 && ::read(go, &byte, 1) != 1) return 3;
  RecordingChannel channel;
  auto done = run_install(app, slug, "1.0", url, sha, channel);
  if (done) return 0;
  std::fprintf(stderr, "%s: %s\n", slug.c_str(), done.error().c_str());
  return done.error().starts_with("could not extract bundle: it unpacks to ") ||
                 done.error().starts_with("not enough disk space: ")
             ? 1
             : 2;
}

TEST(SharedReserve, TwoLaunchersNeverTakeTheDiskBelowTheReserve) {
  TempHome home;
  BundleServer server;
  const std::string one = bundle_of("One");
  const std::string two = bundle_of("Two");
  server.serve("/one.zip", one);
  server.serve("/two.zip", two);
  // A download that announces 40 MiB and then waits: its promise is held meanwhile.
  testing::StallingServer stalled(testing::Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 41943040\r\n\r\n",
                                  "PK\3\4");

  Child disk_child([&]() -> int {
    const fs::path disk = home.root() / "small-disk";
    fs::create_directories(disk);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=56m") != 0) {
      return k_skip;
    }
    App app;
    app.env = [disk](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return disk.string();
      return std::nullopt;
    };
    const fs::path data = disk / ".local/share/studio.brassmoor.launcher";
    DiskSpace space;
    if (auto measured = disk_space_of(disk)) space = *measured;
    const std::uint64_t reserve = disk_reserve_bytes(space);
    int failures = 0;
    const auto check = [&](bool good, const std::string& what) {
      if (!good) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      }
    };

    // 1. One launcher's stalled download holds 40 MiB; the other's 30 MiB install is
    //    refused at its preflight, and goes ahead once the first launcher is gone.
    {
      Child holder(
          [&] { return launcher_install(app, data, "held", stalled.url("/held.zip"), std::string(64, '0'), -1); });
      // Its promise shows in its ledger file once the head is in.
      const auto promised = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(data / k_shared_ledger_folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
          if (it->path().filename().string().starts_with("process-") && fs::file_size(it->path(), ec) > 0) return true;
        }
        return false;
      };
      while (!promised() && holder.running()) std::this_thread::yield();
      check(holder.running(), "the stalled download ended early");
      Child second([&] { return launcher_install(app, data, "one", server.url("/one.zip"), sha256_hex(one), -1); });
      const int refused = second.wait();
      check(WIFEXITED(refused) && WEXITSTATUS(refused) == 1, "the second launcher's install was not refused");
      check(names_in(data / "tools/one").empty(), "the refused install left files");
      holder.kill_now();
      holder.wait();
      Child after([&] { return launcher_install(app, data, "one", server.url("/one.zip"), sha256_hex(one), -1); });
      const int installed = after.wait();
      check(WIFEXITED(installed) && WEXITSTATUS(installed) == 0, "a dead launcher's promise still counts");
      std::error_code ignored;
      fs::remove_all(data / "tools", ignored);
      fs::remove(data / "installs.json", ignored);
    }

    // 2. Two launchers installing at once: one installs, the other is refused before it
    //    writes, and free space never falls into the reserve.
    int go[2];
    if (::pipe(go) != 0) return 4;
    Child a([&] { return launcher_install(app, data, "one", server.url("/one.zip"), sha256_hex(one), go[0]); });
    Child b([&] { return launcher_install(app, data, "two", server.url("/two.zip"), sha256_hex(two), go[0]); });
    ::close(go[0]);
    std::uint64_t lowest = free_bytes(disk);
    check(::write(go[1], "gg", 2) == 2, "could not start the launchers");
    ::close(go[1]);
    while (a.running() || b.running()) lowest = std::min(lowest, free_bytes(disk));
    const int sa = a.wait(), sb = b.wait();
    const int ca = WIFEXITED(sa) ? WEXITSTATUS(sa) : -1, cb = WIFEXITED(sb) ? WEXITSTATUS(sb) : -1;
    check((ca == 0 && cb == 1) || (ca == 1 && cb == 0),
          "exit codes " + std::to_string(ca) + " and " + std::to_string(cb) + ": not one installed, one refused");
    check(lowest >= reserve, "free space fell to " + std::to_string(lowest) + ", below the reserve");
    check(names_in(data / "tools" / (ca == 0 ? "two" : "one")).empty(), "the refused install left files");
    return failures;
  });
  const int status = disk_child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == k_skip) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brassmoor
