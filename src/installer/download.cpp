#include "installer/download.hpp"


#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "common/ascii_case.hpp"
#include "common/c_handle.hpp"
#include "net/curl_handles.hpp"
#include "common/disk_ledger.hpp"
#include "net/transfer.hpp"
#include "common/encoding.hpp"
#include "common/http_reason.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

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

// One GET from the request to the end of the body. libcurl calls back into it for every
// header line and every body chunk of every response on the redirect chain; only the body
// of the final 2xx response is hashed and written.
class Transfer {
 public:
  Transfer(CURL* curl, const std::filesystem::path& zip_path, int borrowed_fd, const DownloadCallback& on_progress,
           EVP_MD_CTX* digest)
      : m_curl(curl),
        m_zip_path(zip_path),
        m_on_progress(on_progress),
        m_digest(digest),
        m_file(borrowed_fd),
        m_head(curl, RedirectPolicy::anywhere_but_down) {}

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->body_chunk(data, size * count);
  }

  bool body_started() const { return m_body_started; }
  const std::optional<std::string>& failure() const { return m_failure; }
  OutputFile& file() { return m_file; }

  // The final response ended without a head of ours being accepted (a redirect that was
  // not followed, for instance): its status decides.
  Status check_unstarted_status() {
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    TRY_OK(check_status(status));
    return begin_body();
  }

 private:
  size_t header_line(std::string_view line) {
    auto head = m_head.on_line(line);
    if (!head) {
      m_failure = "download failed: " + std::move(head).error();
      return 0;  // aborts the transfer; m_failure says why
    }
    if (*head && !end_of_final_head(**head)) return 0;
    return line.size();
  }

  bool end_of_final_head(unsigned status) {
    if (auto checked = check_status(status); !checked) {
      m_failure = std::move(checked).error();
      return false;
    }
    if (auto begun = begin_body(); !begun) {
      m_failure = std::move(begun).error();
      return false;
    }
    return true;
  }

  static Status check_status(long status) {
    if (status >= 200 && status <= 299) return ok();
    return fail("download failed: HTTP " + std::to_string(status) + " " +
                std::string(http_reason_phrase(static_cast<unsigned>(status))));
  }

  Status begin_body() {
    m_total = m_head.announced_length();
    TRY_OK(m_file.open(m_zip_path));
    if (m_total) {
      TRY(promise, promise_room_for_download(m_file.fd(), *m_total));
      m_promise = std::move(promise);
    }
    m_body_started = true;
    m_on_progress(0, m_total);
    return ok();
  }

  size_t body_chunk(const char* data, size_t size) {
    if (!m_body_started) return size;  // the body of a redirect on the way
    // Stops short of the disk's reserve; the caller removes what was written.
    if (auto room = check_room_for_chunk(m_file.fd(), m_received, size, &m_promise); !room) {
      m_failure = std::move(room).error();
      return 0;
    }
    EVP_DigestUpdate(m_digest, data, size);
    if (auto written = write_all(m_file.fd(), std::string_view(data, size)); !written) {
      m_failure = std::move(written).error();
      return 0;
    }
    m_received += size;
    m_promise.spend({size, 0});
    m_on_progress(m_received, m_total);
    return size;
  }

  CURL* m_curl;
  const std::filesystem::path& m_zip_path;
  const DownloadCallback& m_on_progress;
  EVP_MD_CTX* m_digest;
  OutputFile m_file;
  HeadTracker m_head;
  bool m_body_started = false;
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

  ensure_curl_initialised();
  CurlEasy curl(curl_easy_init());
  if (!curl) return fail("download failed: could not create an HTTP client");
  Digest digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("download failed: SHA-256 is not available");
  }

  Transfer transfer(curl.get(), zip_path, borrowed_fd, on_progress, digest.get());
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  // Installs run on task workers, with no way to the shell's event loop: a blocking perform.
  set_up_transfer(handle, url, RedirectPolicy::anywhere_but_down, limits, error_buffer);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.failure()) return fail(*transfer.failure());
  if (code != CURLE_OK) {
    const std::string text = transfer_error_text(code, error_buffer);
    return fail((transfer.body_started() ? "download interrupted: " : "download failed: ") + text);
  }
  if (!transfer.body_started()) {
    TRY_OK(transfer.check_unstarted_status());
  }
  TRY_OK(transfer.file().close());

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
