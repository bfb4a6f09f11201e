#pragma once
// How much a file system can still take, and the reserve the backend's own writers leave
// free so that a download or an unpacked bundle never fills the disk for everything else
// (the registry, the cache, other programs).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace brassmoor {

struct DiskSpace {
  std::uint64_t free_bytes = 0;              // for an unprivileged writer
  std::uint64_t total_bytes = 0;             // the file system's size
  std::uint64_t block_size = 1;              // the unit space is handed out in
  std::optional<std::uint64_t> free_inodes;  // none where the file system sets no limit
};

// Left free by our writers: 1 % of the file system, at most 64 MiB.
inline constexpr std::uint64_t k_disk_reserve_cap_bytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t k_disk_reserve_percent = 1;
std::uint64_t disk_reserve_bytes(const DiskSpace& space);

// What a writer may still put there: free space above the reserve.
std::uint64_t usable_bytes(const DiskSpace& space);

// statvfs / fstatvfs; errors are io_error_text.
Result<DiskSpace> disk_space_of(const std::filesystem::path& folder);
Result<DiskSpace> disk_space_of_fd(int fd);

// The checks of running downloads and extractions against this, beside each other: disk_ledger.hpp.

}  // namespace brassmoor
