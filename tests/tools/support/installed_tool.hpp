#pragma once
// Puts a small shell-script tool on disk under a private home and records it in installs.json
// the way the install command does (under the registry lock), so registry and launcher tests
// meet real files.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "tools/registry.hpp"

namespace brassmoor::testing {

inline void record_tool(const App& app, const std::string& slug, const RegistryRecord& record) {
  auto saved = with_install_registry_lock([&]() -> Status {
    auto registry = load_registry(app);
    if (!registry) return fail(std::move(registry).error());
    registry->tools.insert_or_assign(slug, record);
    return save_registry(app, *registry);
  });
  ASSERT_TRUE(saved) << saved.error();
}

// Writes `script` (a /bin/sh body) as the executable `entry` of tools/<slug>/<version> and
// records the tool. Returns the install folder.
inline std::filesystem::path install_script_tool(const TempHome& home, const std::string& slug,
                                                 const std::string& version, const std::string& entry,
                                                 const std::string& script) {
  const auto install_dir = home.data_dir() / "tools" / slug / version;
  const auto executable = install_dir / entry;
  std::filesystem::create_directories(executable.parent_path());
  std::ofstream(executable) << "#!/bin/sh\n" << script << "\n";
  ::chmod(executable.c_str(), 0755);
  record_tool(home.app(), slug, {version, entry, "2026-12-16T06:09:24Z"});
  return install_dir;
}

}  // namespace brassmoor::testing
