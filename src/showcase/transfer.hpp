#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "lib/ipc.hpp"
#include "platform/app.hpp"

namespace brassmoor {

// Fetches a showcase file into the cache's showcase-downloads folder; answers its path.
Result<std::string> download_showcase_file(const App& app, const std::string& url, const std::string& file_name,
                                           std::optional<std::uint64_t> expected_bytes);

// PUTs a local file to an upload address, reporting UploadProgress.
Status upload_file(const std::string& path, const std::string& url, const std::string& content_type,
                   ProgressChannel& on_progress);

}  // namespace brassmoor
