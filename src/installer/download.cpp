#include "installer/download.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "common/ascii_case.hpp"
#include "common/c_handle.hpp"
#include "common/disk_ledger.hpp"
#include "common/encoding.hpp"
#include "common/file_io.hpp"
#include "common/http_reason.hpp"
#include "common/unique_fd.hpp"
#include "net/http_client.hpp"

namespace brassmoor {

namespace {

using Digest = CHandle<EVP_MD_CTX, EVP_MD_CTX_free>;

// The zip file being written; closed on every path, with the close's own error reported
// where the caller asks for it.
class OutputFile {
 public:
  // Writes into a file the caller made and keeps; `open` then starts it afresh.
  explicit OutputFile(int borrowed = -1) : m_borrowed(borrowed) {}

  Status open(const std::filesystem::path& path) {
    if (m_borrowed >= 0) {
      if (::ftruncate(m_borrowed, 0) != 0 || ::lseek(m_borrowed, 0, SEEK_SET) != 0) return fail(io_error_text(errno));
      return ok();
    }
    UniqueFd opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_private_file_mode));
    if (!opened.valid()) return fail(io_error_text(errno));
    m_fd = std::move(opened);
    return ok();
  }

  int fd() const { return m_borrowed >= 0 ? m_borrowed : m_fd.get(); }

  Status close() {
    if (m_borrowed >= 0) return ok();  // the caller's to close
    if (const int closed = m_fd.close(); closed != 0) return fail(io_error_text(closed));
    return ok();
  }

 private:
  int m_borrowed = -1;
  UniqueFd m_fd;
};

// The body of the final 2xx response, hashed and written as it arrives; the client keeps
// the heads and bodies of the redirects on the way.
class BundleSink {
 public:
  BundleSink(const std::filesystem::path& zip_path, int borrowed_fd, const DownloadCallback& on_progress,
             EVP_MD_CTX* digest)
      : m_zip_path(zip_path), m_on_progress(on_progress), m_digest(digest), m_file(borrowed_fd) {}

  BodyHandlers handlers() {
    return {.on_head = [this](unsigned status,
                              std::optional<std::uint64_t> length) { return keep(head(status, length)); },
            .on_chunk = [this](std::string_view chunk) { return keep(body_chunk(chunk)); }};
  }

  const std::optional<std::string>& failure() const { return m_failure; }
  OutputFile& file() { return m_file; }

 private:
  bool keep(Status step) {
    if (step) return true;
    m_failure = std::move(step).error();
    return false;  // stops the transfer; m_failure says why
  }

  Status head(unsigned status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299) {
      return fail("download failed: HTTP " + std::to_string(status) + " " + std::string(http_reason_phrase(status)));
    }
    m_total = length;
    TRY_OK(m_file.open(m_zip_path));
    if (m_total) {
      TRY(promise, promise_room_for_download(m_file.fd(), *m_total));
      m_promise = std::move(promise);
    }
    m_on_progress(0, m_total);
    return ok();
  }

  Status body_chunk(std::string_view chunk) {
    // Stops short of the disk's reserve; the caller removes what was written.
    TRY_OK(check_room_for_chunk(m_file.fd(), m_received, chunk.size(), &m_promise));
    EVP_DigestUpdate(m_digest, chunk.data(), chunk.size());
    TRY_OK(write_all(m_file.fd(), chunk));
    m_received += chunk.size();
    m_promise.spend({chunk.size(), 0});
    m_on_progress(m_received, m_total);
    return ok();
  }

  const std::filesystem::path& m_zip_path;
  const DownloadCallback& m_on_progress;
  EVP_MD_CTX* m_digest;
  OutputFile m_file;
  std::optional<std::uint64_t> m_total;
  std::uint64_t m_received = 0;
  std::optional<std::string> m_failure;
  DiskPromise m_promise;  // the announced length, held until the transfer ends
};

Status fetch(const std::string& url, const std::filesystem::path& zip_path, int borrowed_fd, std::string_view expected,
             const DownloadCallback& on_progress, const TransferLimits& limits) {
  if (borrowed_fd < 0) {
    TRY_OK(create_folders(zip_path.parent_path()));
  }

  Digest digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("download failed: SHA-256 is not available");
  }

  BundleSink sink(zip_path, borrowed_fd, on_progress, digest.get());
  const HttpRequest request{.url = url,
                            .redirects = RedirectPolicy::anywhere_but_down,
                            .limits = limits,
                            .receive_buffer_bytes = 256L * 1024L};
  auto outcome = stream_get(request, sink.handlers());
  if (sink.failure()) return fail(*sink.failure());
  if (const auto* failure = std::get_if<TransferFailure>(&outcome)) {
    if (failure->stage == TransferStage::client) return fail("download failed: could not create an HTTP client");
    return fail("download failed: " + failure->text);
  }
  // A 2xx head was taken (any other stopped above): what failed after it cut the body short.
  if (const auto& response = std::get<StreamedResponse>(outcome); response.body_error) {
    return fail("download interrupted: " + *response.body_error);
  }
  TRY_OK(sink.file().close());

  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), bytes, &length);
  const std::string computed = hex_lower(std::span<const unsigned char>(bytes, length));
  if (!digests_match(expected, computed)) {
    return fail("checksum mismatch: expected " + std::string(expected) + ", got " + computed);
  }
  return ok();
}

}  // namespace

bool digests_match(std::string_view expected, std::string_view computed) {
  return equals_ignoring_case(expected, computed);
}

Status download_bundle(const std::string& url, const std::filesystem::path& zip_path, std::string_view expected,
                       const DownloadCallback& on_progress, const TransferLimits& limits) {
  auto fetched = fetch(url, zip_path, -1, expected, on_progress, limits);
  if (!fetched) {
    // The file is closed by now (fetch's locals are gone); a missing file is fine.
    std::error_code ignored;
    std::filesystem::remove(zip_path, ignored);
  }
  return fetched;
}

Status download_bundle_into(const std::string& url, int fd, std::string_view expected,
                            const DownloadCallback& on_progress, const TransferLimits& limits) {
  return fetch(url, {}, fd, expected, on_progress, limits);
}

}  // namespace brassmoor
