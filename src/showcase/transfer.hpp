#pragma once
// The showcase's file transfers: a file downloaded into the cache, a file uploaded to a URL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/transfer_limits.hpp"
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

// Before announced bytes are written the free space is checked, and while they are written
// the download stops short of the disk reserve (disk_space.hpp), removing what it wrote:
// "not enough disk space: …".
//
// The body goes to ".<fileName>.XXXXXX" (part_file_prefix + six characters), locked while
// it is written; a file name never starts with a dot, so no download can ask for one.
std::string part_file_prefix(std::string_view file_name);

// PUTs a local file to an upload address, reporting UploadProgress. The file is read as it
// is sent; a redirect to another origin is refused (the body goes only where it was sent).
Status upload_file(const std::string& path, const std::string& url, const std::string& content_type,
                   ProgressChannel& on_progress, const TransferLimits& limits = {});

}  // namespace brassmoor
