#pragma once
#include <string>

#include "common/result.hpp"
#include "common/transfer_limits.hpp"
#include "installer/extract.hpp"
#include "ipc/ipc.hpp"
#include "platform/app.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// Downloads, verifies, unpacks and records one tool version, reporting InstallProgress.
Result<InstalledTool> install_tool(const App& app, const std::string& slug, const std::string& version,
                                   const std::string& url, const std::string& sha256,
                                   ProgressChannel& on_progress);

struct InstallOptions {
  TransferLimits transfer;
  ExtractOptions extract;
};

// The body of install_tool: names, address, download, extraction, registry record, and
// finally the removal of the tool's other version folders. Installs of one slug run one at
// a time (a second one waits for a lock on the folder tools/<slug>, also across processes);
// installs of different slugs run side by side. A failed extraction removes the zip.
Result<InstalledTool> run_install(const App& app, const std::string& slug, const std::string& version,
                                  const std::string& url, const std::string& sha256, ProgressChannel& on_progress,
                                  const InstallOptions& options = {});

}  // namespace brassmoor
