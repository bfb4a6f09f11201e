// Under the usual umask (022) a new user's data is the user's alone: every folder the
// launcher makes is 0700, every file of the user's 0600; a tool keeps its bundle's modes
// inside; folders that were there keep the modes their owner gave them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "installer/install_tool.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "platform/folders.hpp"
#include "showcase/transfer.hpp"
#include "stores/cache_store.hpp"
#include "support/ipc_fakes.hpp"
#include "support/temp_home.hpp"
#include "tools/launcher.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::TempHome;
using testing::ZipBuilder;
using testing::ZipMethod;

// Uses lstat, so a symlink reports its own mode and not its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits, so a folder compares
// equal to a plain 0700. A path that does not exist gives nullopt.
std::optional<mode_t> mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// Pins the process umask for the test's lifetime, so the expected modes do not depend on the
// runner's own umask. Under 022 a folder created with mode 0777 comes out 0755, so seeing 0700
// instead is what the tests check.
class Umask022 {
 public:
  // umask returns the mask it replaces, and the destructor puts that mask back.
  Umask022() : m_old(::umask(022)) {}
  ~Umask022() { ::umask(m_old); }

 private:
  mode_t m_old;
};

// A first start, a first install, a launch, a cache value and a showcase download.
void first_session(const TempHome& home, BundleServer& server) {
  // bin/run is stored at 0755 and share/brushes.txt at the default 0644. The expected table checks
  // that these two modes come through unchanged inside the tool's folder.
  const std::string bundle = ZipBuilder()
                                 .file("manifest.json", R"({"name":"Painter","version":"1.0","entry":"bin/run"})")
                                 .file("bin/run", "#!/bin/sh\n", ZipMethod::store, 0755)
                                 .file("share/brushes.txt", "round\n")
                                 .bytes();
  server.serve("/painter.zip", bundle);
  server.serve("/scene.qrn", "scene");
  // The user folders are made before the install, as on a first start.
  ASSERT_TRUE(make_user_folders(home.app()));
  RecordingChannel channel;
  // The digest is taken from the same bytes the server sends, so the checksum step passes and the
  // install goes on to unpack.
  auto installed = run_install(home.app(), "painter", "1.0", server.url("/painter.zip"), sha256_hex(bundle), channel);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(launch_tool(home.app(), "painter", std::nullopt));
  // This value is expected on disk as session-snapshot.json with mode 0600.
  ASSERT_TRUE(cache_set(home.app(), "session-snapshot", R"({"email":"ada@example.com"})"));
  ASSERT_TRUE(download_showcase_file(home.app(), server.url("/scene.qrn"), "scene.qrn", std::nullopt));
}

TEST(PrivateModes, ANewUsersFilesAreTheUsersAlone) {
  // Declared first, so it is destroyed last, after the home folder and the server have gone.
  const Umask022 umask;
  TempHome home;
  BundleServer server;
  first_session(home, server);
  const fs::path& root = home.root();
  const fs::path data = home.data_dir();
  const fs::path cache = home.cache_dir();
  // Folders the launcher makes are expected at 0700 and the user's files at 0600. The tool's
  // version folder and everything under it keep the modes its bundle gave them.
  const std::map<fs::path, mode_t> expected = {
      {root / ".local", 0700},
      {root / ".local/share", 0700},
      {data, 0700},
      {data / "installs.json", 0600},
      {data / "downloads", 0700},
      {data / "tools", 0700},
      {data / "tools/painter", 0700},
      {data / "tools/painter/1.0", 0755},  // the tool's own folders and files: as its bundle has them
      {data / "tools/painter/1.0/bin", 0755},
      {data / "tools/painter/1.0/bin/run", 0755},
      {data / "tools/painter/1.0/share/brushes.txt", 0644},
      {data / "launch-logs", 0700},
      {data / "launch-logs/painter.log", 0600},
      {root / ".cache", 0700},
      {cache, 0700},
      {cache / "session-snapshot.json", 0600},
      {cache / "showcase-downloads", 0700},
      {cache / "showcase-downloads/scene.qrn", 0600},
  };
  // The ASSERT returns from the test at the first missing path; SCOPED_TRACE names that path in
  // the failure.
  for (const auto& [path, mode] : expected) {
    SCOPED_TRACE(path.string());
    const auto found = mode_of(path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, mode);
  }
}

// The parent folders already exist with modes of their own, and the session must leave those modes
// as they are.
TEST(PrivateModes, FoldersThatWereThereKeepTheirModes) {
  const Umask022 umask;
  TempHome home;
  BundleServer server;
  // Under the pinned 022 umask these come out 0755; the fs::permissions calls that follow then set
  // exact modes, which the umask does not affect.
  fs::create_directories(home.root() / ".local/share");
  fs::create_directories(home.root() / ".cache");
  fs::permissions(home.root() / ".local", fs::perms(0751));
  fs::permissions(home.root() / ".local/share", fs::perms(0755));
  fs::permissions(home.root() / ".cache", fs::perms(0775));
  first_session(home, server);
  // A missing folder yields nullopt, which compares unequal to any mode_t, so it fails here as
  // well.
  EXPECT_EQ(mode_of(home.root() / ".local"), mode_t{0751});
  EXPECT_EQ(mode_of(home.root() / ".local/share"), mode_t{0755});
  EXPECT_EQ(mode_of(home.root() / ".cache"), mode_t{0775});
  // Only the folders inside the user's data and cache are narrowed to 0700, even though their
  // parents were left open.
  EXPECT_EQ(mode_of(home.data_dir()), mode_t{0700});
  EXPECT_EQ(mode_of(home.cache_dir()), mode_t{0700});
}

}  // namespace
}  // namespace brassmoor
