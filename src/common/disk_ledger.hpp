#pragma once
// The one ledger of disk space promised to running work. Every preflight (a download of an
// announced size, an extraction) promises what it will write on one file system; later
// preflights on that file system see the free space less the reserve and less everything
// still promised, so two installs that each fit alone but not together cannot both start
// and then both fail with a full disk. A promise shrinks as its work writes (what was written
// shows in the free space itself) and is released when the work ends, on every path.
//
// Process-wide by nature, like the install-registry lock: the work it counts runs on any
// worker. Once share_disk_ledger has named a folder, it also counts the work of every other
// process that shares the same folder (every launcher of one user), so two windows of the
// launcher never both spend the room above the reserve.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/disk_space.hpp"
#include "common/result.hpp"

namespace brassmoor {

struct DiskNeed {
  std::uint64_t bytes = 0;
  std::uint64_t inodes = 0;
};

// What a file system can still take for one piece of work: the free space above the reserve
// less what other running work was promised, in bytes and (where the file system counts them)
// inodes.
struct DiskRoom {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> inodes;
};

// Held by a running piece of work; releases what is left of its promise when destroyed.
class DiskPromise {
 public:
  DiskPromise() = default;
  DiskPromise(DiskPromise&& other) noexcept;
  DiskPromise& operator=(DiskPromise&& other) noexcept;
  DiskPromise(const DiskPromise&) = delete;
  DiskPromise& operator=(const DiskPromise&) = delete;
  ~DiskPromise();

  // The work has written this much of what it promised.
  void spend(DiskNeed written);

  const DiskNeed& left() const { return m_left; }

 private:
  friend Result<DiskPromise> promise_disk_space(dev_t, const std::function<Result<DiskSpace>()>&,
                                                const std::function<DiskNeed(const DiskSpace&)>&,
                                                const std::function<Unexpected(const DiskRoom&, const DiskNeed&)>&);
  friend Result<DiskRoom> disk_room_beside_promises(dev_t, const DiskSpace&, const DiskPromise*);
  void release();

  std::optional<dev_t> m_device;
  DiskNeed m_left;
};

// Under the ledger's lock: measures the file system `device` (`measure`, statvfs in use),
// works out what the work needs there (`need_on`: sizes go in whole blocks) and, when that
// fits in the room, records the promise; otherwise answers `refuse(room, need)`.
Result<DiskPromise> promise_disk_space(dev_t device, const std::function<Result<DiskSpace>()>& measure,
                                       const std::function<DiskNeed(const DiskSpace&)>& need_on,
                                       const std::function<Unexpected(const DiskRoom&, const DiskNeed&)>& refuse);

// The room of `space` on `device` beside what is promised to work other than `own`.
Result<DiskRoom> disk_room_beside_promises(dev_t device, const DiskSpace& space, const DiskPromise* own = nullptr);

// Before a download of an announced length into `fd`: promises the length, or fails with
// "not enough disk space: the download is {} bytes, {} free" (the room beside other work).
Result<DiskPromise> promise_room_for_download(int fd, std::uint64_t announced_bytes);

// While a download is written into `fd`: fails once the next `chunk_bytes` would eat into the
// reserve or into what other work was promised, "not enough disk space: stopped after {}
// bytes, {} free". What `own` still promises counts as room; the caller spends the chunk
// from it once written.
Status check_room_for_chunk(int fd, std::uint64_t written_bytes, std::uint64_t chunk_bytes,
                            const DiskPromise* own = nullptr);

// Shares the ledger through `folder` (made if missing): each process keeps what it promised
// in a file of its own there, locked for as long as the process lives, so a process that
// died stops counting; a promise is made under a lock on the folder's ".lock" file and
// counts every living process's file. Errors are io_error_text; the ledger then stays
// this process's own.
inline constexpr std::string_view k_shared_ledger_folder = ".disk-ledger";
Status share_disk_ledger(const std::filesystem::path& folder);

// The file system an open file or a folder lies on; errors are io_error_text.
Result<dev_t> device_of_fd(int fd);
Result<dev_t> device_of(const std::filesystem::path& path);

}  // namespace brassmoor
