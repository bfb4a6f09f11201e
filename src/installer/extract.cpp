#include "installer/extract.hpp"


#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/c_handle.hpp"
#include "common/disk_ledger.hpp"
#include "common/durable_file.hpp"
#include "common/file_io.hpp"
#include "common/one_line_text.hpp"
#include "common/unique_fd.hpp"
#include "common/value_description.hpp"
#include "tools/entry_rule.hpp"
#include "installer/zip_entry_name.hpp"

namespace brassmoor {

namespace fs = std::filesystem;

namespace {

using ZipArchive = CHandle<zip_t, zip_discard>;
using ZipFile = CHandle<zip_file_t, zip_fclose>;

constexpr std::size_t k_copy_buffer_size = 256 * 1024;

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Unexpected unpack_failure(std::string_view name, std::string_view reason) {
  return fail("could not extract bundle: " + escape_control_chars(name) + ": " + std::string(reason));
}

bool ends_with_separator(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// One entry as the central directory gives it, checked before anything is written.
struct PlannedEntry {
  zip_uint64_t index = 0;
  std::string name;  // as stored (see stored_entry_name)
  fs::path relative;
  bool folder = false;
  mode_t mode = 0644;
  zip_uint64_t declared_size = 0;
};

struct Plan {
  std::vector<PlannedEntry> entries;
  std::uint64_t declared_total = 0;
};

struct Footprint {
  std::uint64_t bytes = 0;  // in whole blocks: a file of one byte takes a block
  std::uint64_t inodes = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What the unpacked entries take on a file system of `block_size`: every file at least one
// block, every folder (named or implied by a path) one block, and one inode each, the work
// folder's included.
Footprint footprint_of(const Plan& plan, std::uint64_t block_size) {
  Footprint footprint;
  std::set<fs::path> folders;
  for (const PlannedEntry& entry : plan.entries) {
    if (entry.relative.empty()) continue;
    for (fs::path parent = entry.relative.parent_path(); !parent.empty(); parent = parent.parent_path()) {
      if (!folders.insert(parent).second) break;
    }
    if (entry.folder) {
      folders.insert(entry.relative);
      continue;
    }
    const std::uint64_t blocks =
        std::max<std::uint64_t>(1, entry.declared_size / block_size + (entry.declared_size % block_size != 0 ? 1 : 0));
    footprint.bytes =
        saturating_add(footprint.bytes, blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size);
    footprint.inodes += 1;
  }
  footprint.bytes = saturating_add(footprint.bytes, folders.size() * block_size);
  footprint.inodes += folders.size() + 1;
  return footprint;
}

// Promises what the plan takes on the tool folder's file system, beside every other running
// extraction and download (disk_ledger.hpp); refused when it does not fit.
Result<DiskPromise> promise_room(const Plan& plan, const fs::path& tool_dir, const ExtractOptions& options,
                                 std::uint64_t& block_size) {
  TRY(device, device_of(tool_dir));
  const auto measure = [&]() -> Result<DiskSpace> {
    auto space = options.disk_space(tool_dir);
    if (!space) return fail("could not extract bundle: " + space.error());
    block_size = space->block_size;
    return space;
  };
  const auto need_on = [&](const DiskSpace& space) {
    const Footprint footprint = footprint_of(plan, space.block_size);
    return DiskNeed{footprint.bytes, footprint.inodes};
  };
  const auto refuse = [](const DiskRoom& room, const DiskNeed& need) -> Unexpected {
    if (need.bytes > room.bytes) {
      return fail("could not extract bundle: it unpacks to " + std::to_string(need.bytes) + " bytes but only " +
                  std::to_string(room.bytes) + " bytes are free");
    }
    return fail("could not extract bundle: it unpacks to " + std::to_string(need.inodes) +
                " files and folders but only " + std::to_string(room.inodes.value_or(0)) + " more fit on the disk");
  };
  return promise_disk_space(device, measure, need_on, refuse);
}

// What one unpacked file takes, in whole blocks: spent from the promise once it is written.
DiskNeed file_footprint(std::uint64_t size, std::uint64_t block_size) {
  const std::uint64_t blocks = std::max<std::uint64_t>(1, size / block_size + (size % block_size != 0 ? 1 : 0));
  return {blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size, 1};
}

// Whether libzip's name for an entry is the stored one: libzip ends it at the first NUL or
// puts another byte in each NUL's place; every other byte must be the same. Where the
// directory read here is not the one libzip read, its names are not used.
bool same_entry_name(std::string_view stored, std::string_view seen) {
  if (seen.size() > stored.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i == seen.size()) return stored[i] == '\0';
    if (stored[i] != '\0' && stored[i] != seen[i]) return false;
  }
  return true;
}

Result<Plan> plan_entries(zip_t* archive, int zip_fd) {
  Plan plan;
  std::map<fs::path, std::string> owners;  // resolved path -> the name that first landed there
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // libzip hands names over as C strings: a stored NUL would cut "te\0t" down to "te".
  const auto stored_names = central_directory_names(zip_fd);
  const bool names_known = stored_names && stored_names->size() == static_cast<std::size_t>(count);
  for (zip_int64_t i = 0; i < count; ++i) {
    PlannedEntry entry;
    entry.index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(archive, entry.index, ZIP_FL_ENC_RAW, &stat) != 0) {
      return fail("could not extract bundle: " + std::string(zip_strerror(archive)));
    }
    if (names_known) {
      const std::string& stored = (*stored_names)[entry.index];
      const char* seen = zip_get_name(archive, entry.index, ZIP_FL_ENC_RAW);
      if (stored.find('\0') != std::string::npos && seen != nullptr && same_entry_name(stored, seen)) {
        return unpack_failure(stored, "entry name holds a NUL byte");
      }
    }
    auto name = stored_entry_name(archive, entry.index);
    if (!name) return fail("could not extract bundle: " + name.error());
    entry.name = std::move(name).value();
    auto relative = zip_entry_relative_path(entry.name);
    if (!relative) return fail("could not extract bundle: " + escape_control_chars(relative.error()));
    entry.relative = std::move(relative).value();

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes);
    const bool unix_mode = system == ZIP_OPSYS_UNIX;
    const auto mode = static_cast<mode_t>(attributes >> 16);
    // A link could point anywhere, and its target is only known once it is written out;
    // tool bundles have no need for them, so they are refused whatever they point at.
    if (unix_mode && S_ISLNK(mode)) return unpack_failure(entry.name, "link entries are not allowed");
    entry.folder = ends_with_separator(entry.name) || (unix_mode && S_ISDIR(mode));

    // What a reviewer reads from the zip by name must be what gets installed.
    if (!entry.relative.empty()) {
      auto [owner, fresh] = owners.try_emplace(entry.relative, entry.name);
      if (!fresh) {
        return unpack_failure(entry.name, "lands on the same path as " + escape_control_chars(owner->second));
      }
    }
    if (!entry.folder) {
      if (entry.relative.empty()) return unpack_failure(entry.name, "entry name names no file");
      if (stat.encryption_method != ZIP_EM_NONE) return unpack_failure(entry.name, zip_code_text(ZIP_ER_ENCRNOTSUPP));
      if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
        return unpack_failure(entry.name, zip_code_text(ZIP_ER_COMPNOTSUPP));
      }
      // Only the executable bits travel; set-id bits and group or world write never do.
      entry.mode = unix_mode && (mode & 0111) != 0 ? 0755 : 0644;
      entry.declared_size = stat.size;
      plan.declared_total += std::min<std::uint64_t>(stat.size, UINT64_MAX - plan.declared_total);
    }
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

// Streams one file entry into its file; libzip checks the CRC-32 as the last bytes are read.
// Exactly the bytes the entry declares are written: more fail, and so do fewer (a stream
// that ends early can carry the CRC of what it holds). Write-back starts at once, so the
// flush before the move finds little left to wait for.
Status unpack_file(zip_t* archive, const PlannedEntry& planned, const fs::path& target, std::vector<char>& buffer,
                   Durability durability) {
  const std::string_view name = planned.name;
  if (auto made = create_folders(target.parent_path(), k_bundle_folder_mode); !made) {
    return unpack_failure(name, made.error());
  }
  // O_NOFOLLOW: nothing in a fresh work folder is a link, and nothing here may write through one.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, planned.mode));
  if (!out.valid()) return unpack_failure(name, io_error_text(errno));

  ZipFile entry(zip_fopen_index(archive, planned.index, 0));
  if (!entry) return unpack_failure(name, zip_strerror(archive));
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return unpack_failure(name, zip_file_strerror(entry.get()));
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > planned.declared_size - written) {
      return unpack_failure(name, "entry inflates beyond its declared size of " + std::to_string(planned.declared_size) +
                                      " bytes");
    }
    if (auto put = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))); !put) {
      return unpack_failure(name, put.error());
    }
    written += static_cast<std::uint64_t>(got);
  }
  if (const int code = zip_fclose(entry.release()); code != 0) return unpack_failure(name, zip_code_text(code));
  if (written != planned.declared_size) {
    return fail("could not extract bundle: " + escape_control_chars(name) + " unpacks to fewer bytes than it declares");
  }
  if (durability == Durability::to_disk) start_write_back(out.get());
  if (const int closed = out.close(); closed != 0) return unpack_failure(name, io_error_text(closed));
  return ok();
}

// Each file written is spent from the promise: it shows in the free space from now on.
Status unpack_entries(zip_t* archive, const Plan& plan, const fs::path& work_dir, DiskPromise& promise,
                      std::uint64_t block_size, Durability durability) {
  std::vector<char> buffer(k_copy_buffer_size);
  for (const PlannedEntry& entry : plan.entries) {
    const fs::path target = work_dir / entry.relative;
    if (entry.folder) {
      if (auto made = create_folders(target, k_bundle_folder_mode); !made) {
        return unpack_failure(entry.name, made.error());
      }
      continue;
    }
    TRY_OK(unpack_file(archive, entry, target, buffer, durability));
    promise.spend(file_footprint(entry.declared_size, block_size));
  }
  return ok();
}

Status sync_path(const fs::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(io_error_text(errno));
  return sync_fd(fd.get());
}

// Up to this many files are flushed one by one; a larger bundle in one step for its whole
// file system. Each flush is a round trip to the disk (with 20,000 small files that doubles
// the install), while the one step also waits for whatever else is waiting to be written
// there (the bundle's zip, other programs' writes).
constexpr std::size_t k_files_flushed_one_by_one = 1000;

// Every unpacked file's data and inode and every folder's entries reach the disk. Write-back
// of the files was started as each was written, so this mostly waits for what is on its way.
Status flush_unpacked(const Plan& plan, const fs::path& work_dir) {
  const auto files = static_cast<std::size_t>(
      std::count_if(plan.entries.begin(), plan.entries.end(), [](const PlannedEntry& entry) { return !entry.folder; }));
  if (files > k_files_flushed_one_by_one) {
    UniqueFd dir(::open(work_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::syncfs(dir.get()) != 0) return fail(io_error_text(errno));
    return ok();
  }
  std::set<fs::path> folders{work_dir, work_dir.parent_path()};  // the tool folder holds the mark
  for (const PlannedEntry& entry : plan.entries) {
    const fs::path target = work_dir / entry.relative;
    for (fs::path parent = entry.folder ? target : target.parent_path();
         parent != work_dir && folders.insert(parent).second; parent = parent.parent_path()) {
    }
    if (entry.folder) continue;
    if (auto synced = sync_path(target, 0); !synced) return unpack_failure(entry.name, synced.error());
  }
  for (const fs::path& folder : folders) TRY_OK(sync_path(folder, O_DIRECTORY));
  return ok();
}

bool names_regular_file(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<BundleManifest> check_manifest(const fs::path& work_dir) {
  auto text = read_utf8_file(work_dir / "manifest.json");
  if (!text) return fail("bundle has no readable manifest.json: " + text.error());
  auto manifest = read_bundle_manifest(*text);
  if (!manifest) return fail("invalid bundle manifest: " + escape_control_chars(manifest.error()));
  if (!passes_entry_rule(manifest->entry)) {
    return fail("bundle manifest has an unsafe entry: " + escape_control_chars(shown_value(manifest->entry)));
  }
  const fs::path executable = entry_path(work_dir, manifest->entry);
  // A name with a NUL in it cannot name any file.
  if (manifest->entry.find('\0') != std::string::npos || !names_regular_file(executable)) {
    return fail("bundle manifest names a missing entry: " + escape_control_chars(shown_value(manifest->entry)));
  }
  // Zips made without Unix modes carry no executable bits; the entry is started all the same.
  if (::chmod(executable.c_str(), 0755) != 0) return fail(io_error_text(errno));
  return manifest;
}

// Removes a work folder; used on every failure after it was made.
struct WorkFolder {
  fs::path path;
  bool keep = false;
  ~WorkFolder() {
    if (keep || path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The finished work folder takes the install folder's place in one step. What was there
// (the same version, installed before) ends up at the work folder's name and is removed.
Status put_in_place(WorkFolder& work, const fs::path& install_dir) {
  if (::rename(work.path.c_str(), install_dir.c_str()) == 0) {  // nothing there, or an empty folder
    work.keep = true;
    return ok();
  }
  if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR) return fail(io_error_text(errno));
  if (::renameat2(AT_FDCWD, work.path.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) return ok();
  if (errno != EINVAL && errno != ENOSYS) return fail(io_error_text(errno));
  // A file system without the exchange: move the old folder aside first. A crash between the
  // two renames leaves the old version under a work folder name, removed by the next install.
  const fs::path aside = work.path.string() + "-old";
  if (::rename(install_dir.c_str(), aside.c_str()) != 0) return fail(io_error_text(errno));
  if (::rename(work.path.c_str(), install_dir.c_str()) != 0) {
    const int err = errno;
    (void)::rename(aside.c_str(), install_dir.c_str());
    return fail(io_error_text(err));
  }
  work.path = aside;
  return ok();
}

}  // namespace

Result<BundleManifest> extract_bundle(const fs::path& zip_path, const fs::path& install_dir,
                                      const ExtractOptions& options) {
  UniqueFd zip_fd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!zip_fd.valid()) return fail(io_error_text(errno));
  return extract_bundle_from(zip_fd.get(), install_dir, options);
}

Result<BundleManifest> extract_bundle_from(int zip_fd, const fs::path& install_dir, const ExtractOptions& options) {
  const fs::path tool_dir = install_dir.parent_path();
  TRY_OK(create_folders(tool_dir));

  // The archive reads through a descriptor of its own and closes it; the caller keeps `zip_fd`.
  UniqueFd own_fd(::fcntl(zip_fd, F_DUPFD_CLOEXEC, 0));
  if (!own_fd.valid() || ::lseek(own_fd.get(), 0, SEEK_SET) != 0) return fail(io_error_text(errno));
  int code = 0;
  // CHECKCONS also holds every local header against the central directory, so no entry
  // reads differently here than in another tool.
  ZipArchive archive(zip_fdopen(own_fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    // libzip's own words for this one ("File already exists") read like a disk problem.
    return fail("invalid bundle zip: " +
                (code == ZIP_ER_EXISTS ? std::string("two entries have the same name") : zip_code_text(code)));
  }
  own_fd.release();  // the archive owns it now

  TRY(plan, plan_entries(archive.get(), zip_fd));
  std::uint64_t block_size = 1;
  // Held until the extraction ends, on every path.
  TRY(promise, promise_room(plan, tool_dir, options, block_size));

  std::string pattern = (tool_dir / (std::string(k_work_folder_prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(io_error_text(errno));
  WorkFolder work{pattern};
  if (::chmod(work.path.c_str(), 0755) != 0) return fail(io_error_text(errno));

  const bool durable = options.durability == Durability::to_disk;
  TRY_OK(unpack_entries(archive.get(), plan, work.path, promise, block_size, options.durability));
  TRY(manifest, check_manifest(work.path));
  if (options.mark == UnrecordedMark::leave) {
    UniqueFd mark(::open(unrecorded_mark_path(install_dir).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         k_private_file_mode));
    if (!mark.valid()) return fail(io_error_text(errno));
  }
  // The version folder is whole on the disk before its name is, and the mark with it: a
  // power cut after the move never leaves the folder in place with empty files, and one
  // moved in but unrecorded is always one the start-up sweep knows to remove.
  Status placed = durable ? flush_unpacked(plan, work.path) : ok();
  if (placed) placed = put_in_place(work, install_dir);
  if (!placed) {
    // The folder there is not the one just unpacked: it keeps no mark of ours.
    if (options.mark == UnrecordedMark::leave) (void)::unlink(unrecorded_mark_path(install_dir).c_str());
    return fail(std::move(placed).error());
  }
  // The move itself, before the caller records the version.
  if (durable) TRY_OK(sync_folder(tool_dir));
  return manifest;
}

fs::path unrecorded_mark_path(const fs::path& install_dir) {
  return install_dir.parent_path() / (std::string(k_unrecorded_mark_prefix) + install_dir.filename().string());
}

void remove_stale_work_folders(const fs::path& tool_dir) {
  std::vector<fs::path> stale;
  std::error_code ec;
  fs::directory_iterator entries(tool_dir, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    if (entries->path().filename().string().starts_with(k_work_folder_prefix)) stale.push_back(entries->path());
  }
  for (const auto& path : stale) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace brassmoor
