// Power cuts the way ext4's own tests make them: HOME on an ext4 image on a loop device, cut
// right after an answer with the shutdown ioctl that drops the uncommitted journal and every
// unwritten page, then mounted again and read. Needs root and loop devices.
#include <fcntl.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "installer/install_tool.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "showcase/transfer.hpp"
#include "stores/cache_store.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"
#include "support/temp_home.hpp"
#include "tools/registry.hpp"

// From the kernel's fs/ext4/ext4.h, which no installed header carries.
#ifndef EXT4_IOC_SHUTDOWN
#define EXT4_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
#ifndef EXT4_GOING_FLAGS_NOLOGFLUSH
#define EXT4_GOING_FLAGS_NOLOGFLUSH 0x2
#endif

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::Child;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::slurp;
using testing::TempHome;
using testing::ZipBuilder;
using testing::ZipMethod;

// Exit code the child uses when it cannot set up a disk; the parent turns it into a skip.
constexpr int k_skip = 77;

// Runs a shell command through popen and returns its standard output without trailing newlines and
// spaces; empty when the command cannot start or prints nothing.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An ext4 image on a loop device, mounted at `mount_point` in this process's own namespace.
class Ext4Disk {
 public:
  // Makes a 64M image, formats it, attaches it to the first free loop device and mounts it; any
  // failing step leaves ready() false.
  Ext4Disk(const fs::path& image, const fs::path& mount_point) : m_mount(mount_point) {
    fs::create_directories(mount_point);
    if (std::system(("truncate -s 64M '" + image.string() + "' && mkfs.ext4 -q -F '" + image.string() + "'").c_str()) !=
        0) {
      return;
    }
    m_device = command_output("losetup -f --show '" + image.string() + "' 2>/dev/null");
    if (m_device.empty()) return;
    m_ready = mount();
  }
  ~Ext4Disk() {
    // Unmounts before detaching the loop device.
    unmount();
    if (!m_device.empty()) (void)std::system(("losetup -d " + m_device).c_str());
  }

  bool ready() const { return m_ready; }

  // What a dying battery does: the journal's uncommitted part and every page not yet written are lost.
  bool cut() {
    // The shutdown ioctl is issued on a descriptor for the mount point's directory.
    const int fd = ::open(m_mount.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    __u32 flags = EXT4_GOING_FLAGS_NOLOGFLUSH;
    // After the shutdown, the file system takes no further writes until it is mounted again.
    const bool done = ::ioctl(fd, EXT4_IOC_SHUTDOWN, &flags) == 0;
    ::close(fd);
    return done;
  }

  // Unmounted (once nothing has a file open there any more) and mounted again: what is
  // read now is what reached the disk.
  bool remount() { return unmount() && mount(); }

  // The control: everything on the disk as a finished sync leaves it.
  void sync() const { (void)std::system(("sync -f '" + m_mount.string() + "'").c_str()); }

 private:
  bool mount() {
    // Tracked so unmount does nothing when the disk was never mounted or is already unmounted.
    m_mounted = ::mount(m_device.c_str(), m_mount.c_str(), "ext4", 0, nullptr) == 0;
    return m_mounted;
  }
  bool unmount() {
    if (!m_mounted) return true;
    // A flush that runs on after an answer may still hold a file there for a moment.
    while (::umount(m_mount.c_str()) != 0) {
      if (errno != EBUSY) return false;
      std::this_thread::yield();
    }
    m_mounted = false;
    return true;
  }

  fs::path m_mount;
  std::string m_device;
  bool m_ready = false;
  bool m_mounted = false;
};

// Every file carries `name`, so a check can tell which bundle wrote a folder; share/data.bin holds
// `padding` copies of name's first letter.
std::string tool_bundle_of(const std::string& name, std::size_t padding) {
  return ZipBuilder()
      .file("manifest.json", R"({"name":")" + name + R"(","version":"1","entry":"bin/run"})")
      .file("bin/run", "#!/bin/sh\necho " + name + "\n", ZipMethod::store, 0755)
      .file("share/data.bin", std::string(padding, name[0]))
      .bytes();
}

// More files than are flushed one by one: the whole file system is flushed in one step.
constexpr int k_many_files = 1200;
// 1200 files of 300 bytes each; file i holds the letter i mod 26 after 'a', so f0 is all 'a' and
// f27 all 'b'.
std::string many_files_bundle() {
  ZipBuilder zip;
  zip.file("manifest.json", R"({"name":"Many","version":"1","entry":"bin/run"})")
      .file("bin/run", "#!/bin/sh\n", ZipMethod::store, 0755);
  for (int i = 0; i < k_many_files; ++i) zip.file("share/f" + std::to_string(i), std::string(300, 'a' + i % 26));
  return zip.bytes();
}

// The registry as read after the cut: slug -> version, or an error text.
std::string recorded_version(const App& app, const std::string& slug) {
  // An unreadable registry is itself a finding, so its error text is returned for the failure
  // message.
  auto registry = load_registry(app);
  if (!registry) return "unreadable: " + registry.error();
  const auto found = registry->tools.find(slug);
  // Empty when painter has no record.
  return found == registry->tools.end() ? "" : found->second.version;
}

// Every file of `version` whole: as `bundle_name`'s bundle made them.
bool whole(const fs::path& disk, const std::string& version, const std::string& bundle_name, std::size_t padding) {
  // The installer's tools folder for HOME set to the disk.
  const fs::path dir = disk / ".local/share/studio.brassmoor.launcher/tools/painter" / version;
  return slurp(dir / "bin/run") == "#!/bin/sh\necho " + bundle_name + "\n" &&
         slurp(dir / "share/data.bin") == std::string(padding, bundle_name[0]) &&
         slurp(dir / "manifest.json").find(bundle_name) != std::string::npos;
}

TEST(PowerCut, AnAnsweredWriteSurvivesACutAndNothingReadsAsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "power cuts need root (loop devices, mount, the ext4 shutdown ioctl)";
  TempHome home;
  BundleServer server;
  // 3 MiB of padding per bundle, so an unflushed install has plenty of data to lose.
  constexpr std::size_t k_padding = 3u << 20;
  const std::string old_bundle = tool_bundle_of("Old", k_padding);
  const std::string new_bundle = tool_bundle_of("New", k_padding);
  // A manifest without fields, which the failing row expects to be rejected as a manifest.
  const std::string broken = ZipBuilder().file("manifest.json", "{}").bytes();
  server.serve("/old.zip", old_bundle);
  server.serve("/new.zip", new_bundle);
  server.serve("/broken.zip", broken);
  const std::string many = many_files_bundle();
  server.serve("/many.zip", many);
  server.serve("/scene.qrn", std::string(1u << 20, 'q'));

  struct Row {
    const char* name;
    std::function<void(const App&)> before;                         // then synced: on the disk for sure
    std::function<std::string(const App&)> act;                     // "" when it answered success
    std::function<std::string(const App&, const fs::path&)> after;  // given HOME; "" when the disk reads right
  };
  // Returns "" on success, else the error; each call gets its own channel.
  const auto install = [&](const App& app, const std::string& version, const std::string& bundle,
                           const std::string& path) {
    RecordingChannel channel;
    auto done = run_install(app, "painter", version, server.url(path), sha256_hex(bundle), channel);
    return done ? std::string() : done.error();
  };
  const auto old_installed = [&](const App& app) { (void)install(app, "1.0", old_bundle, "/old.zip"); };
  // Another program's careful save on the same disk commits the journal: names written
  // before it are then on the disk, whatever became of their data.
  const auto someone_else_saves = [](const App& app) {
    const fs::path file = fs::path(*app.env("HOME")) / "other-program.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, "saved", 5);
    (void)::fsync(fd);
    ::close(fd);
  };
  const auto nothing = [](const App&) {};
  // Each row runs on its own new disk: before, then a sync, then act, then the cut immediately
  // after the answer, then after on the remounted disk.
  const Row rows[] = {
      {"install new", nothing, [&](const App& app) { return install(app, "1.0", new_bundle, "/new.zip"); },
       [&](const App& app, const fs::path& disk) -> std::string {
         // A successful answer must survive the cut: the record reads 1.0 and every file is whole.
         if (recorded_version(app, "painter") != "1.0") return "recorded: " + recorded_version(app, "painter");
         return whole(disk, "1.0", "New", k_padding) ? "" : "1.0 is not whole";
       }},
      {"install new, many small files", nothing, [&](const App& app) { return install(app, "1.0", many, "/many.zip"); },
       [&](const App& app, const fs::path& disk) -> std::string {
         if (recorded_version(app, "painter") != "1.0") return "recorded: " + recorded_version(app, "painter");
         const fs::path dir = disk / ".local/share/studio.brassmoor.launcher/tools/painter/1.0/share";
         // Every one of the 1200 files is checked, not a sample.
         for (int i = 0; i < k_many_files; ++i) {
           if (slurp(dir / ("f" + std::to_string(i))) != std::string(300, 'a' + i % 26))
             return "f" + std::to_string(i) + " is not whole";
         }
         return "";
       }},
      {"reinstall the same version", old_installed,
       [&](const App& app) { return install(app, "1.0", new_bundle, "/new.zip"); },
       [&](const App& app, const fs::path& disk) -> std::string {
         if (recorded_version(app, "painter") != "1.0") return "recorded: " + recorded_version(app, "painter");
         // Reinstalling the same version must read as the new bundle throughout, with no old and
         // new files mixed.
         return whole(disk, "1.0", "New", k_padding) ? "" : "1.0 is not the new bundle, whole";
       }},
      {"install a replacing version", old_installed,
       [&](const App& app) { return install(app, "2.0", new_bundle, "/new.zip"); },
       [&](const App& app, const fs::path& disk) -> std::string {
         if (recorded_version(app, "painter") != "2.0") return "recorded: " + recorded_version(app, "painter");
         return whole(disk, "2.0", "New", k_padding) ? "" : "2.0 is not whole";
       }},
      {"a replacing version that fails", old_installed,
       [&](const App& app) {
         const std::string error = install(app, "2.0", broken, "/broken.zip");
         // Here the manifest error is the right answer and counts as success; any other answer
         // fails the row.
         return error.starts_with("invalid bundle manifest: ") ? std::string() : "answered: " + error;
       },
       [&](const App& app, const fs::path& disk) -> std::string {
         // A failed replacement must leave 1.0 recorded and its old files whole.
         if (recorded_version(app, "painter") != "1.0") return "recorded: " + recorded_version(app, "painter");
         return whole(disk, "1.0", "Old", k_padding) ? "" : "1.0 is not whole";
       }},
      {"a new cache key", nothing,
       [&](const App& app) {
         auto set = cache_set(app, "session-snapshot", R"({"user":"ada@example.com"})");
         // Commits the journal after the set, so the key's name is on disk whatever became of its
         // data.
         someone_else_saves(app);
         return set ? std::string() : set.error();
       },
       [](const App& app, const fs::path&) -> std::string {
         auto got = cache_get(app, "session-snapshot");
         if (!got) return got.error();
         // A new key may read as absent or as exactly the written value; any other content counts
         // as invented data.
         if (!got->has_value() || **got == R"({"user":"ada@example.com"})") return "";
         return "reads \"" + **got + "\"";
       }},
      {"a replaced cache value", [](const App& app) { (void)cache_set(app, "session-snapshot", "old value"); },
       [&](const App& app) {
         auto set = cache_set(app, "session-snapshot", "the new value");
         someone_else_saves(app);
         return set ? std::string() : set.error();
       },
       [](const App& app, const fs::path&) -> std::string {
         auto got = cache_get(app, "session-snapshot");
         if (!got) return got.error();
         // The replaced value must read as the old or the new one, never null or anything else.
         if (got->has_value() && (**got == "old value" || **got == "the new value")) return "";
         return got->has_value() ? "reads \"" + **got + "\"" : "reads null";
       }},
      {"a showcase download", nothing,
       [&](const App& app) {
         auto got = download_showcase_file(app, server.url("/scene.qrn"), "scene.qrn", std::nullopt);
         return got ? std::string() : got.error();
       },
       [](const App&, const fs::path& disk) -> std::string {
         const fs::path file = disk / ".cache/studio.brassmoor.launcher/showcase-downloads/scene.qrn";
         // The answered download must be whole after the cut.
         return slurp(file) == std::string(1u << 20, 'q') ? "" : "the answered file is not whole";
       }},
  };

  Child child([&]() -> int {
    // A private mount namespace keeps the loop mounts out of the host's mount table; if it cannot
    // be made, the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return k_skip;
    }
    int failures = 0;
    int index = 0;
    for (const Row& row : rows) {
      const fs::path disk = home.root() / ("disk-" + std::to_string(index));
      Ext4Disk ext4(home.root() / ("disk-" + std::to_string(index++) + ".img"), disk);
      if (!ext4.ready()) return k_skip;
      App app;
      // Only HOME is defined, so every path the app derives lands on the ext4 disk.
      app.env = [disk](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return disk.string();
        return std::nullopt;
      };
      row.before(app);
      // The control: whatever before wrote is surely on the disk before act runs.
      ext4.sync();
      const std::string answered = row.act(app);
      const bool cut = ext4.cut();
      const bool remounted = ext4.remount();
      const std::string read = remounted ? row.after(app, disk) : "";
      // The first fault wins: the action's error, then a failed cut, then a failed remount, then
      // what the read found.
      const std::string fault = !answered.empty() ? "the action failed: " + answered
                                : !cut            ? std::string("the cut failed")
                                : !remounted      ? std::string("the disk did not mount again")
                                                  : read;
      if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", row.name, fault.c_str());
        ++failures;
      }
    }
    // The child's exit status is the number of failing rows.
    return failures;
  });
  const int status = child.wait();
  // Anything but a normal exit, such as a crash in the child, fails the test.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == k_skip) GTEST_SKIP() << "cannot make and mount an ext4 image on a loop device here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "rows that lost or invented data are named above";
}

}  // namespace
}  // namespace brassmoor
