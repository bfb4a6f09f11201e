#include "common/file_io.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace brassmoor {

std::string io_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may or may not be `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string io_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return io_error_text(code.value());
  }
  return code.message();
}

int read_to_end(int fd, std::string& bytes, std::size_t size_hint, std::size_t limit) {
  constexpr std::size_t k_step = 64 * 1024;  // the first read of a file with no size
  const std::size_t most = limit == k_no_read_limit ? limit : limit + 1;
  // One byte past the expected end, so the read that finds the end needs no growing.
  bytes.resize(std::min(size_hint > 0 ? size_hint + 1 : k_step, most));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled >= most) break;
      bytes.resize(std::min(filled > most / 2 ? most : filled * 2, most));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int errnum = errno;
      bytes.clear();
      return errnum;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return 0;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok();
}

namespace {

Result<std::string> read_all(const std::filesystem::path& path, int& errnum) {
  errnum = 0;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    errnum = errno;
    return fail(io_error_text(errnum));
  }
  struct stat info {};
  const bool sized = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  std::string bytes;
  errnum = read_to_end(file.get(), bytes, sized ? static_cast<std::size_t>(info.st_size) : 0);
  if (errnum != 0) return fail(io_error_text(errnum));
  return bytes;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int errnum = 0;
  return read_all(path, errnum);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  int errnum = 0;
  TRY(bytes, read_all(path, errnum));
  if (!is_valid_utf8(bytes)) return fail(k_invalid_utf8_text);
  return bytes;
}

Result<std::optional<std::string>> read_utf8_file_if_exists(const std::filesystem::path& path) {
  int errnum = 0;
  auto bytes = read_all(path, errnum);
  if (!bytes) {
    if (errnum == ENOENT || errnum == ENOTDIR) return std::optional<std::string>{};
    return fail(std::move(bytes).error());
  }
  if (!is_valid_utf8(*bytes)) return fail(k_invalid_utf8_text);
  return std::optional<std::string>{std::move(bytes).value()};
}

Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_private_file_mode));
  if (!file.valid()) return fail(io_error_text(errno));
  TRY_OK(write_all(file.get(), bytes));
  if (const int closed = file.close(); closed != 0) return fail(io_error_text(closed));
  return ok();
}

Status create_folders(const std::filesystem::path& path, mode_t mode) {
  // Most calls find the folder there (a cache read makes sure of its folder each time): one
  // stat answers them.
  struct stat leaf {};
  if (::stat(path.c_str(), &leaf) == 0) return S_ISDIR(leaf.st_mode) ? ok() : fail(io_error_text(ENOTDIR));
  // Component by component, so every folder made here gets `mode` and every folder that was
  // there keeps the mode its owner gave it.
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    // The umask can only take bits away from `mode`.
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return fail(io_error_text(err));
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0) return fail(io_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return fail(io_error_text(ENOTDIR));
  }
  return ok();
}

}  // namespace brassmoor
