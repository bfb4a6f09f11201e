#include "stores/image_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/encoding.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

namespace brassmoor {

namespace {

constexpr std::uint64_t k_preview_limit = 4 * 1024 * 1024;

std::string cannot_read(std::string_view path, int errnum) {
  return "cannot read " + std::string(path) + ": " + io_error_text(errnum);
}

}  // namespace

Result<std::string> file_image_src(std::string_view path, std::string_view mime_type) {
  const std::string native(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) return fail(cannot_read(path, errno));
  if (static_cast<std::uint64_t>(info.st_size) > k_preview_limit)
    return fail(std::string(path) + " is too large to preview");

  // Non-blocking, so a FIFO cannot hang the window's thread waiting for a writer.
  UniqueFd file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return fail(cannot_read(path, errno));
  // Never more than the limit plus one byte: a device or a file that grew since stat reports
  // no size we can trust.
  std::string bytes;
  if (const int errnum = read_to_end(file.get(), bytes, static_cast<std::size_t>(info.st_size), k_preview_limit);
      errnum != 0) {
    return fail(cannot_read(path, errnum));
  }
  if (bytes.size() > k_preview_limit) return fail(std::string(path) + " is too large to preview");

  constexpr std::string_view k_scheme = "data:";
  constexpr std::string_view k_base64 = ";base64,";
  std::string src;
  src.reserve(k_scheme.size() + mime_type.size() + k_base64.size() + base64_length(bytes.size()));
  src.append(k_scheme).append(mime_type).append(k_base64);
  base64_append(src, bytes);
  return src;
}

}  // namespace brassmoor
