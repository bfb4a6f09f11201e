/*
 * Both functions use stat, which follows symbolic links, so a link reports its target's size and
 * type.
 */
#include "showcase/asset_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/file_io.hpp"
#include "showcase/lossy_text.hpp"

namespace brassmoor {

Result<AssetFile> asset_file_for_path(const std::filesystem::path& path) {
  struct stat info {};
  // errno is read straight after the failed stat, before anything else can change it.
  if (::stat(path.c_str(), &info) != 0) return fail("cannot read " + path_text(path) + ": " + io_error_text(errno));
  return AssetFile{path_text(path), static_cast<std::uint64_t>(info.st_size)};
}

bool is_regular_file_followed(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace brassmoor
