#pragma once
#include <string>

#include "common/result.hpp"
#include "lib/ipc.hpp"
#include "platform/app.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// Downloads, verifies, unpacks and records one tool version, reporting InstallProgress.
Result<InstalledTool> install_tool(const App& app, const std::string& slug, const std::string& version,
                                   const std::string& url, const std::string& sha256,
                                   ProgressChannel& on_progress);

// The body of install_tool: names, address, download, extraction, registry record, and
// finally the removal of the tool's other version folders.
Result<InstalledTool> run_install(const App& app, const std::string& slug, const std::string& version,
                                  const std::string& url, const std::string& sha256, ProgressChannel& on_progress);

}  // namespace brassmoor
