/*
 * Keeps one process-wide ledger of disk space promised per file system, keyed by dev_t and guarded
 * by one mutex. promise_disk_space measures free space, subtracts this process's promises and,
 * once share_disk_ledger has succeeded, other processes' promises read from their files in the
 * shared folder, then records the new need. A DiskPromise shrinks its entry through spend and
 * hands back the rest on release. This process's totals are rewritten into its own locked
 * "process-" file under the folder's ".lock": after each promise, when a promise is used up, and
 * in 4 MiB or 1024-inode steps of spending.
 */
#include "common/disk_ledger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/file_io.hpp"
#include "common/file_lock.hpp"

namespace brassmoor {

namespace {

using Promises = std::map<dev_t, DiskNeed>;  // per file system, what running work may still write

constexpr std::string_view k_shared_lock_name = ".lock";
constexpr std::string_view k_process_file_prefix = "process-";
// Spent room is published in steps this large (or when a promise ends), not per file: until
// then the others count a little too much as promised, never too little.
constexpr std::uint64_t k_publish_bytes = 4ull * 1024 * 1024;
// Together with k_publish_bytes, this bounds how far the published totals can run ahead of the
// true ones: under 4 MiB and 1024 inodes of unpublished spending.
constexpr std::uint64_t k_publish_inodes = 1024;
// A chunk check looks at the other processes' promises again after this long.
constexpr auto k_others_fresh_for = std::chrono::milliseconds(20);

// The other processes' side of the ledger (disk_ledger.hpp, share_disk_ledger).
struct SharedBook {
  std::filesystem::path folder;
  // Its lock is held for as long as the process lives; read_others takes a file it can lock as the
  // file of a process that has ended.
  LockedTempFile own;  // what this process promised, as published
  // Spending since the last publish, which publish resets.
  DiskNeed unpublished;
  // The other processes' promises as last read, with `looked` the time of that read. They are kept
  // as they are when the folder lock cannot be taken.
  Promises others;
  std::chrono::steady_clock::time_point looked{};
};

struct Ledger {
  // Guards `promised` and `shared`; each public function below takes it before touching either.
  std::mutex mutex;
  Promises promised;  // this process's work
  // Empty until share_disk_ledger succeeds; until then other processes count as nothing.
  std::optional<SharedBook> shared;
};

Ledger& ledger() {
  static Ledger instance;
  return instance;
}

// Saturating subtraction: less(3, 5) is 0, not a wrapped huge value.
std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

DiskNeed sum(DiskNeed a, const DiskNeed& b) {
  // Saturating addition: each field stops at UINT64_MAX instead of wrapping.
  a.bytes += std::min(b.bytes, UINT64_MAX - a.bytes);
  a.inodes += std::min(b.inodes, UINT64_MAX - a.inodes);
  return a;
}

DiskNeed on_device(const Promises& promises, dev_t device) {
  const auto found = promises.find(device);
  return found != promises.end() ? found->second : DiskNeed{};
}

// Inodes stay unset when the file system reports no free-inode count, and promise_disk_space then
// skips the inode comparison.
DiskRoom room_of(const DiskSpace& space, const DiskNeed& others) {
  DiskRoom room;
  room.bytes = less(usable_bytes(space), others.bytes);
  if (space.free_inodes) room.inodes = less(*space.free_inodes, others.inodes);
  return room;
}

// One line per file system: "device bytes inodes".
std::string promises_text(const Promises& promises) {
  // For example, device 2049 with 10485760 bytes and 3 inodes gives "2049 10485760 3\n"; the map's
  // order sorts the lines by device.
  std::string text;
  for (const auto& [device, need] : promises) {
    text += std::to_string(static_cast<unsigned long long>(device)) + " " + std::to_string(need.bytes) + " " +
            std::to_string(need.inodes) + "\n";
  }
  return text;
}

// Read as written, up to the first thing that is no number: ASCII digits whatever the locale.
void add_promises_text(const std::string& text, Promises& into) {
  std::string_view rest = text;
  // Skips spaces and newlines, then parses one number with from_chars; it fails at the end of the
  // text or on a non-number.
  const auto next = [&rest](auto& value) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) return false;
    rest.remove_prefix(start);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  unsigned long long device = 0;
  std::uint64_t bytes = 0, inodes = 0;
  // Stops at the first triple that does not parse completely and keeps the ones before it. Lines
  // for the same device, from one file or from several, add up.
  while (next(device) && next(bytes) && next(inodes)) {
    DiskNeed& need = into[static_cast<dev_t>(device)];
    need = sum(need, {bytes, inodes});
  }
}

// Under the folder's lock: the promises of every other living process. The file of a process
// that has ended is no longer locked, and goes.
Promises read_others(const SharedBook& book) {
  Promises others;
  std::error_code ec;
  // A directory error ends the walk quietly with whatever was gathered so far.
  for (std::filesystem::directory_iterator it(book.folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(k_process_file_prefix) || it->path() == book.own.path) continue;
    // O_NOFOLLOW refuses a symbolic link in place of a process file, and such a file is skipped.
    UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) continue;
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
      (void)::unlink(it->path().c_str());
      continue;
    }
    std::string text;
    // Reads at most 64 KiB, and a file whose read does not return 0 adds nothing.
    if (read_to_end(fd.get(), text, 0, 64 * 1024) == 0) add_promises_text(text, others);
  }
  return others;
}

// Under the folder's lock: this process's promises, for the others to read.
void publish(SharedBook& book, const Promises& promised) {
  const std::string text = promises_text(promised);
  // If truncation fails nothing is written, but unpublished is still cleared below.
  if (::ftruncate(book.own.fd.get(), 0) == 0) {
    (void)::pwrite(book.own.fd.get(), text.data(), text.size(), 0);
  }
  book.unpublished = {};
}

std::optional<FileLock> lock_shared(const SharedBook& book) {
  auto lock = lock_file(book.folder / k_shared_lock_name);
  // Callers then skip publishing and keep the last-read others.
  if (!lock) return std::nullopt;  // the others then count as they were last seen
  return std::move(lock).value();
}

// The other processes' promises on `device`: read afresh when `fresh` or when the last look is
// older than k_others_fresh_for.
DiskNeed others_on(Ledger& book, dev_t device, bool fresh) {
  if (!book.shared) return {};
  SharedBook& shared = *book.shared;
  const auto now = std::chrono::steady_clock::now();
  // With `fresh` false, the folder is read at most once every 20 ms; calls within that window
  // reuse the previous map.
  if (fresh || now - shared.looked >= k_others_fresh_for) {
    if (auto lock = lock_shared(shared)) {
      shared.others = read_others(shared);
      shared.looked = now;
    }
  }
  return on_device(shared.others, device);
}

}  // namespace

DiskPromise::DiskPromise(DiskPromise&& other) noexcept : m_device(other.m_device), m_left(other.m_left) {
  // The moved-from promise is left without a device, so its destructor and spend do nothing.
  other.m_device.reset();
  other.m_left = {};
}

DiskPromise& DiskPromise::operator=(DiskPromise&& other) noexcept {
  if (this != &other) {
    // The promise this object held is released first, so its remainder is not left in the ledger.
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
  // Spending everything left removes it from the ledger, and because m_left reaches zero, this
  // also publishes to the shared folder.
  spend(m_left);
  m_device.reset();
}

void DiskPromise::spend(DiskNeed written) {
  if (!m_device) return;
  // Clamped to what is left: spending 5 MiB against 3 MiB left spends 3 MiB.
  written.bytes = std::min(written.bytes, m_left.bytes);
  written.inodes = std::min(written.inodes, m_left.inodes);
  if (written.bytes == 0 && written.inodes == 0) return;
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  auto entry = book.promised.find(*m_device);
  if (entry != book.promised.end()) {
    entry->second.bytes = less(entry->second.bytes, written.bytes);
    entry->second.inodes = less(entry->second.inodes, written.inodes);
    // An entry that reaches zero is erased, so the map holds only devices with something still
    // promised.
    if (entry->second.bytes == 0 && entry->second.inodes == 0) book.promised.erase(entry);
  }
  m_left.bytes -= written.bytes;
  m_left.inodes -= written.inodes;
  if (book.shared) {
    SharedBook& shared = *book.shared;
    shared.unpublished = sum(shared.unpublished, written);
    const bool ended = m_left.bytes == 0 && m_left.inodes == 0;
    if (ended || shared.unpublished.bytes >= k_publish_bytes || shared.unpublished.inodes >= k_publish_inodes) {
      if (auto lock = lock_shared(shared)) publish(shared, book.promised);
    }
  }
}

Result<DiskPromise> promise_disk_space(dev_t device, const std::function<Result<DiskSpace>()>& measure,
                                       const std::function<DiskNeed(const DiskSpace&)>& need_on,
                                       const std::function<Unexpected(const DiskRoom&, const DiskNeed&)>& refuse) {
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  // Measured under the locks (this process's, and the shared folder's for the others): a
  // promise made meanwhile cannot slip between measure and record.
  std::optional<FileLock> shared_lock;
  DiskNeed others;
  if (book.shared) {
    shared_lock = lock_shared(*book.shared);
    if (shared_lock) {
      book.shared->others = read_others(*book.shared);
      book.shared->looked = std::chrono::steady_clock::now();
    }
    // When the folder lock was not taken, the others are counted as last seen.
    others = on_device(book.shared->others, device);
  }
  TRY(space, measure());
  const DiskNeed need = need_on(space);
  const DiskRoom room = room_of(space, sum(on_device(book.promised, device), others));
  // Example: with 10 GiB usable, 6 GiB promised here and 2 GiB by other processes, the room is 2
  // GiB, so a 3 GiB need is refused.
  if (need.bytes > room.bytes || (room.inodes && need.inodes > *room.inodes)) return refuse(room, need);
  DiskPromise promise;
  // A zero need returns an empty promise, with no ledger entry and no publish.
  if (need.bytes == 0 && need.inodes == 0) return promise;
  DiskNeed& promised = book.promised[device];
  promised = sum(promised, need);
  promise.m_device = device;
  promise.m_left = need;
  // Published only when this call holds the folder lock, which lasts until the function returns.
  if (shared_lock) publish(*book.shared, book.promised);
  return promise;
}

Result<DiskRoom> disk_room_beside_promises(dev_t device, const DiskSpace& space, const DiskPromise* own) {
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  DiskNeed others = on_device(book.promised, device);
  // Work's own remaining promise is taken out of this process's total, because that work is
  // allowed to write into it.
  if (own != nullptr && own->m_device == device) {
    others.bytes = less(others.bytes, own->m_left.bytes);
    others.inodes = less(others.inodes, own->m_left.inodes);
  }
  return room_of(space, sum(others, others_on(book, device, false)));
}

Result<DiskPromise> promise_room_for_download(int fd, std::uint64_t announced_bytes) {
  TRY(device, device_of_fd(fd));
  return promise_disk_space(
      device, [fd] { return disk_space_of_fd(fd); },
      [&](const DiskSpace&) {
        // The need is the announced length in bytes, with no inodes.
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
  // Only bytes are checked per chunk. The message reports the raw free_bytes, not the room beside
  // promises.
  if (chunk_bytes > room.bytes) {
    return fail("not enough disk space: stopped after " + std::to_string(written_bytes) + " bytes, " +
                std::to_string(space.free_bytes) + " free");
  }
  return ok();
}

Status share_disk_ledger(const std::filesystem::path& folder) {
  TRY_OK(create_folders(folder));
  // The process file is created before the mutex is taken; if either step fails, the ledger stays
  // local.
  TRY(own, create_locked_temp_file(folder, k_process_file_prefix));
  Ledger& book = ledger();
  const std::lock_guard guard(book.mutex);
  // Replaces any earlier shared book. Promises made before sharing are then published, so other
  // processes see them.
  book.shared.emplace(SharedBook{folder, std::move(own), {}, {}, {}});
  if (auto lock = lock_shared(*book.shared)) publish(*book.shared, book.promised);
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
