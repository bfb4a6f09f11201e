/*
 * Checks how the folder helpers derive the app's data, registry and cache paths from a TempHome's
 * environment, and when they create anything. Resolving the data folder or the registry path only
 * computes a path, while app_cache_subdir creates the whole chain and accepts one that already
 * exists. XDG variables override the HOME defaults only when they are absolute. A HOME that is not
 * absolute, with no XDG values, gives an "unknown path" error, and a failed creation reports the
 * system's message alone.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

TEST(Folders, HomeDefaultsAndNothingCreated) {
  TempHome home;
  // The parent folder exists, so the final check shows that the data folder itself is not created.
  fs::create_directories(home.root() / ".local/share");
  auto data = resolve_app_data_dir(home.app());
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, home.data_dir());
  auto registry = registry_path(home.app());
  ASSERT_TRUE(registry);
  EXPECT_EQ(*registry, home.data_dir() / "installs.json");
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(Folders, XdgVariablesWinWhenAbsolute) {
  TempHome home;
  home.vars["XDG_DATA_HOME"] = (home.root() / "data").string();
  home.vars["XDG_CACHE_HOME"] = "relative/cache";  // ignored: not absolute
  EXPECT_EQ(*resolve_app_data_dir(home.app()), home.root() / "data/studio.brassmoor.launcher");
  EXPECT_EQ(*resolve_app_cache_dir(home.app()), home.cache_dir());
}

TEST(Folders, UnknownPathWithoutHome) {
  TempHome home;
  home.vars.clear();
  home.vars["HOME"] = "not/absolute";
  EXPECT_EQ(resolve_app_data_dir(home.app()).error(), "no app data directory: unknown path");
  EXPECT_EQ(registry_path(home.app()).error(), "no app data directory: unknown path");
  EXPECT_EQ(app_cache_subdir(home.app(), "showcase-downloads").error(), "no app cache directory: unknown path");
}

TEST(Folders, CacheSubdirCreatesTheWholeChain) {
  TempHome home;
  auto dir = app_cache_subdir(home.app(), "showcase-downloads");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home.cache_dir() / "showcase-downloads");
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_TRUE(app_cache_subdir(home.app(), "showcase-downloads"));  // existing counts as success
}

TEST(Folders, CacheSubdirReportsTheIoErrorAlone) {
  TempHome home;
  fs::create_directories(home.cache_dir());
  { std::ofstream(home.cache_dir() / "showcase-derive") << "a file in the way"; }
  // The error holds only the system's message and code, with no path and no prefix.
  EXPECT_EQ(app_cache_subdir(home.app(), "showcase-derive").error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace brassmoor
