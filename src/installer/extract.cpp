#include "installer/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "common/io_error.hpp"
#include "common/unique_fd.hpp"
#include "installer/entry_rule.hpp"
#include "installer/zip_entry_name.hpp"

namespace brassmoor {

namespace {

struct ZipArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDeleter>;

struct ZipFileDeleter {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileDeleter>;

constexpr std::size_t k_copy_buffer_size = 256 * 1024;

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Unexpected unpack_failure(std::string_view name, std::string_view reason) {
  return fail("could not extract bundle: " + std::string(name) + ": " + std::string(reason));
}

bool ends_with_separator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return ok();
}

// Streams one file entry into its file; libzip checks the CRC-32 as the last bytes are read.
Status unpack_file(zip_t* archive, zip_uint64_t index, std::string_view name, const std::filesystem::path& target,
                   mode_t mode, std::vector<char>& buffer) {
  if (auto made = create_folders(target.parent_path()); !made) return unpack_failure(name, made.error());
  // O_NOFOLLOW: nothing in a fresh install folder is a link, and nothing here may write through one.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return unpack_failure(name, io_error_text(errno));

  ZipFile entry(zip_fopen_index(archive, index, 0));
  if (!entry) return unpack_failure(name, zip_strerror(archive));
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return unpack_failure(name, zip_file_strerror(entry.get()));
    if (got == 0) break;
    if (auto written = write_all(out.get(), buffer.data(), static_cast<std::size_t>(got)); !written) {
      return unpack_failure(name, written.error());
    }
  }
  if (const int code = zip_fclose(entry.release()); code != 0) return unpack_failure(name, zip_code_text(code));
  if (const int closed = out.close(); closed != 0) return unpack_failure(name, io_error_text(closed));
  return ok();
}

Status unpack_entries(zip_t* archive, const std::filesystem::path& install_dir) {
  std::vector<char> buffer(k_copy_buffer_size);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
      return fail("could not extract bundle: " + std::string(zip_strerror(archive)));
    }
    const std::string_view name = stat.name;
    auto relative = zip_entry_relative_path(name);
    if (!relative) return fail("could not extract bundle: " + relative.error());

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    const bool unix_mode = system == ZIP_OPSYS_UNIX;
    const auto mode = static_cast<mode_t>(attributes >> 16);
    // A link could point anywhere, and its target is only known once it is written out;
    // tool bundles have no need for them, so they are refused whatever they point at.
    if (unix_mode && S_ISLNK(mode)) return unpack_failure(name, "link entries are not allowed");

    const std::filesystem::path target = install_dir / *relative;
    if (ends_with_separator(name) || (unix_mode && S_ISDIR(mode))) {
      if (auto made = create_folders(target); !made) return unpack_failure(name, made.error());
      continue;
    }
    if (relative->empty()) return unpack_failure(name, "entry name names no file");
    if (stat.encryption_method != ZIP_EM_NONE) return unpack_failure(name, zip_code_text(ZIP_ER_ENCRNOTSUPP));
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
      return unpack_failure(name, zip_code_text(ZIP_ER_COMPNOTSUPP));
    }
    // Only the executable bits travel; set-id bits and group or world write never do.
    const mode_t file_mode = unix_mode && (mode & 0111) != 0 ? 0755 : 0644;
    if (auto unpacked = unpack_file(archive, index, name, target, file_mode, buffer); !unpacked) return unpacked;
  }
  return ok();
}

bool names_regular_file(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Result<BundleManifest> extract_bundle(const std::filesystem::path& zip_path, const std::filesystem::path& install_dir) {
  std::error_code ec;
  if (std::filesystem::exists(install_dir, ec)) {
    std::filesystem::remove_all(install_dir, ec);
    if (ec) return fail(io_error_text(ec));
  }
  if (auto made = create_folders(install_dir); !made) return fail(std::move(made).error());

  UniqueFd zip_fd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!zip_fd.valid()) return fail(io_error_text(errno));
  int code = 0;
  // CHECKCONS also holds every local header against the central directory, so no entry
  // reads differently here than in another tool.
  ZipArchive archive(zip_fdopen(zip_fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    // libzip's own words for this one ("File already exists") read like a disk problem.
    return fail("invalid bundle zip: " +
                (code == ZIP_ER_EXISTS ? std::string("two entries have the same name") : zip_code_text(code)));
  }
  zip_fd.release();  // the archive owns it now

  if (auto unpacked = unpack_entries(archive.get(), install_dir); !unpacked) return fail(std::move(unpacked).error());

  auto text = read_utf8_file(install_dir / "manifest.json");
  if (!text) return fail("bundle has no readable manifest.json: " + text.error());
  auto manifest = read_bundle_manifest(*text);
  if (!manifest) return fail("invalid bundle manifest: " + manifest.error());
  if (!passes_entry_rule(manifest->entry)) return fail("bundle manifest has an unsafe entry: " + manifest->entry);
  // A name with a NUL in it cannot name any file.
  if (manifest->entry.find('\0') != std::string::npos ||
      !names_regular_file(entry_path(install_dir, manifest->entry))) {
    return fail("bundle manifest names a missing entry: " + manifest->entry);
  }
  return manifest;
}

}  // namespace brassmoor
