#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/transfer_limits.hpp"
#include "ipc/ipc.hpp"
#include "platform/app.hpp"

namespace brassmoor {

// Fetches a showcase file into the cache's showcase-downloads folder; answers its path. The
// body streams into a temporary file there that replaces the target only when it is complete
// (and of `expected_bytes`, when given), so a failed download keeps the file that was there.
// With `expected_bytes` the download stops as soon as the announced length differs from it
// or more bytes arrive.
Result<std::string> download_showcase_file(const App& app, const std::string& url, const std::string& file_name,
                                           std::optional<std::uint64_t> expected_bytes,
                                           const TransferLimits& limits = {});

// PUTs a local file to an upload address, reporting UploadProgress.
Status upload_file(const std::string& path, const std::string& url, const std::string& content_type,
                   ProgressChannel& on_progress, const TransferLimits& limits = {});

}  // namespace brassmoor
