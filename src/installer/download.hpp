#pragma once
// Streams a bundle into its zip file while hashing it; the bundle is never held whole in
// memory and the file is never read back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor {

// (bytes received so far, announced size or none); called at 0 and after every chunk.
using DownloadCallback = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// GETs `url` into `zip_path` and compares the SHA-256 with `expected`. On any failure the
// zip path is deleted (also a file an earlier attempt left there) before the text returns.
// A connection not made within the connect limit fails as "download failed: …", a body that
// moves slower than the client's floor for the stall window (http_client.hpp) as
// "download interrupted: …", with libcurl's text.
Status download_bundle(const std::string& url, const std::filesystem::path& zip_path, std::string_view expected,
                       const DownloadCallback& on_progress, const TransferLimits& limits = {});

// The same into an open file the caller made (and later removes): it is emptied when the
// body starts and written from its start. Used by installs, which download into a file of
// their own so that no other install can write the bytes they hashed.
Status download_bundle_into(const std::string& url, int fd, std::string_view expected,
                            const DownloadCallback& on_progress, const TransferLimits& limits = {});

// An announced length beyond the free space above the disk reserve is refused before a byte
// is written, and a body that would eat into the reserve stops (disk_space.hpp). Redirects
// are followed (at most ten), never from https to http.

// Same length and equal apart from the case of ASCII letters.
bool digests_match(std::string_view expected, std::string_view computed);

}  // namespace brassmoor
