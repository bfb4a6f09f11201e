/*
 * Converts a statvfs or fstatvfs answer into a DiskSpace, and works out how much of the free space
 * a writer may still use once the reserve is taken off.
 */
#include "common/disk_space.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "common/file_io.hpp"

namespace brassmoor {

namespace {

DiskSpace from_statvfs(const struct statvfs& info) {
  DiskSpace space;
  // f_blocks and f_bavail count in units of f_frsize; where that field reads 0, f_bsize is used
  // instead.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  space.free_bytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
  space.total_bytes = static_cast<std::uint64_t>(info.f_blocks) * unit;
  // Kept at 1 or more even when both size fields read 0.
  space.block_size = std::max<std::uint64_t>(1, unit);
  // A file system with no inode table of its own (btrfs, say) reports none at all.
  if (info.f_files != 0) space.free_inodes = static_cast<std::uint64_t>(info.f_favail);
  return space;
}

}  // namespace

std::uint64_t disk_reserve_bytes(const DiskSpace& space) {
  // Dividing before multiplying cannot overflow and loses under 100 bytes; a 1 GiB file system
  // reserves 10737418 bytes, while anything above 6.4 GiB hits the 64 MiB cap.
  return std::min(k_disk_reserve_cap_bytes, space.total_bytes / 100 * k_disk_reserve_percent);
}

std::uint64_t usable_bytes(const DiskSpace& space) {
  const std::uint64_t reserve = disk_reserve_bytes(space);
  // Free space at or below the reserve gives 0 instead of wrapping the unsigned subtraction.
  return space.free_bytes > reserve ? space.free_bytes - reserve : 0;
}

Result<DiskSpace> disk_space_of(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return fail(io_error_text(errno));
  return from_statvfs(info);
}

Result<DiskSpace> disk_space_of_fd(int fd) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return fail(io_error_text(errno));
  return from_statvfs(info);
}

}  // namespace brassmoor
