#pragma once
// The install command: download, check, unpack and record one tool version.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/transfer_limits.hpp"
#include "installer/extract.hpp"
#include "ipc/ipc.hpp"
#include "platform/app.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// Downloads, verifies, unpacks and records one tool version, reporting InstallProgress.
Result<InstalledTool> install_tool(const App& app, const std::string& slug, const std::string& version,
                                   const std::string& url, const std::string& sha256, ProgressChannel& on_progress);

struct InstallOptions {
  TransferLimits transfer;
  ExtractOptions extract;
};

// Downloads go to downloads/.unfinished-<slug>-<version>-XXXXXX.zip, a name of their own
// per install, held under a lock while in use and removed when the install ends. The dot
// and the prefix keep them apart from anything else in the folder; a crash leaves them for
// the start-up sweep.
inline constexpr std::string_view k_unfinished_download_prefix = ".unfinished-";
std::string unfinished_download_prefix(std::string_view slug, std::string_view version);

// The body of install_tool: names, address, download, extraction, registry record, and
// finally the removal of the tool's other version folders. Installs of one slug run one at
// a time (a second one waits for a lock on the folder tools/<slug>, also across processes);
// installs of different slugs run side by side. The zip is removed on every path.
Result<InstalledTool> run_install(const App& app, const std::string& slug, const std::string& version,
                                  const std::string& url, const std::string& sha256, ProgressChannel& on_progress,
                                  const InstallOptions& options = {});

}  // namespace brassmoor
