#include "common/disk_ledger.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "common/file_io.hpp"

namespace brassmoor {

namespace {

struct Ledger {
  std::mutex mutex;
  std::map<dev_t, DiskNeed> promised;  // per file system, the sum of what running work may still write
};

Ledger& ledger() {
  static Ledger instance;
  return instance;
}

std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

DiskRoom room_of(const DiskSpace& space, const DiskNeed& others) {
  DiskRoom room;
  room.bytes = less(usable_bytes(space), others.bytes);
  if (space.free_inodes) room.inodes = less(*space.free_inodes, others.inodes);
  return room;
}

}  // namespace

DiskPromise::DiskPromise(DiskPromise&& other) noexcept : m_device(other.m_device), m_left(other.m_left) {
  other.m_device.reset();
  other.m_left = {};
}

DiskPromise& DiskPromise::operator=(DiskPromise&& other) noexcept {
  if (this != &other) {
    release();
    m_device = other.m_device;
    m_left = other.m_left;
    other.m_device.reset();
    other.m_left = {};
  }
  return *this;
}

DiskPromise::~DiskPromise() { release(); }

void DiskPromise::release() {
  if (!m_device) return;
  spend(m_left);
  m_device.reset();
}

void DiskPromise::spend(DiskNeed written) {
  if (!m_device) return;
  written.bytes = std::min(written.bytes, m_left.bytes);
  written.inodes = std::min(written.inodes, m_left.inodes);
  if (written.bytes == 0 && written.inodes == 0) return;
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  auto entry = book.promised.find(*m_device);
  if (entry != book.promised.end()) {
    entry->second.bytes = less(entry->second.bytes, written.bytes);
    entry->second.inodes = less(entry->second.inodes, written.inodes);
    if (entry->second.bytes == 0 && entry->second.inodes == 0) book.promised.erase(entry);
  }
  m_left.bytes -= written.bytes;
  m_left.inodes -= written.inodes;
}

Result<DiskPromise> promise_disk_space(dev_t device, const std::function<Result<DiskSpace>()>& measure,
                                       const std::function<DiskNeed(const DiskSpace&)>& need_on,
                                       const std::function<Unexpected(const DiskRoom&, const DiskNeed&)>& refuse) {
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  // Measured under the lock: a promise made meanwhile cannot slip between measure and record.
  TRY(space, measure());
  const DiskNeed need = need_on(space);
  const auto found = book.promised.find(device);
  const DiskRoom room = room_of(space, found != book.promised.end() ? found->second : DiskNeed{});
  if (need.bytes > room.bytes || (room.inodes && need.inodes > *room.inodes)) return refuse(room, need);
  DiskPromise promise;
  if (need.bytes == 0 && need.inodes == 0) return promise;
  DiskNeed& promised = book.promised[device];
  promised.bytes += need.bytes;
  promised.inodes += need.inodes;
  promise.m_device = device;
  promise.m_left = need;
  return promise;
}

Result<DiskRoom> disk_room_beside_promises(dev_t device, const DiskSpace& space, const DiskPromise* own) {
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  DiskNeed others;
  if (const auto found = book.promised.find(device); found != book.promised.end()) others = found->second;
  if (own != nullptr && own->m_device == device) {
    others.bytes = less(others.bytes, own->m_left.bytes);
    others.inodes = less(others.inodes, own->m_left.inodes);
  }
  return room_of(space, others);
}

Result<DiskPromise> promise_room_for_download(int fd, std::uint64_t announced_bytes) {
  TRY(device, device_of_fd(fd));
  return promise_disk_space(
      device, [fd] { return disk_space_of_fd(fd); },
      [&](const DiskSpace&) {
        return DiskNeed{announced_bytes, 0};
      },
      [&](const DiskRoom& room, const DiskNeed&) {
        return fail("not enough disk space: the download is " + std::to_string(announced_bytes) + " bytes, " +
                    std::to_string(room.bytes) + " free");
      });
}

Status check_room_for_chunk(int fd, std::uint64_t written_bytes, std::uint64_t chunk_bytes, const DiskPromise* own) {
  TRY(device, device_of_fd(fd));
  TRY(space, disk_space_of_fd(fd));
  TRY(room, disk_room_beside_promises(device, space, own));
  if (chunk_bytes > room.bytes) {
    return fail("not enough disk space: stopped after " + std::to_string(written_bytes) + " bytes, " +
                std::to_string(space.free_bytes) + " free");
  }
  return ok();
}

Result<dev_t> device_of_fd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(io_error_text(errno));
  return info.st_dev;
}

Result<dev_t> device_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(io_error_text(errno));
  return info.st_dev;
}

}  // namespace brassmoor
