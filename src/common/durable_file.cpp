#include "common/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_lock.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

namespace brassmoor {

namespace {

Status write_temp(const std::filesystem::path& temp, std::string_view bytes) {
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, k_private_file_mode));
  if (!file.valid()) return fail(io_error_text(errno));
  TRY_OK(write_all(file.get(), bytes));
  TRY_OK(sync_fd(file.get()));
  if (const int closed = file.close(); closed != 0) return fail(io_error_text(closed));
  return ok();
}

// fsync of the file a name leads to now. A name that is gone needs no flush of its own; one
// replaced since is flushed as the file it now names, the one a reader would find.
void sync_file_named(const std::filesystem::path& file) {
  // O_NONBLOCK: something other than a regular file in its place must not hold the open.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.valid()) (void)sync_fd(fd.get());
}

// The one thread that flushes writes in the background. It queues names, not open files, so
// a disk whose fsync never returns holds this thread and the one descriptor it is flushing,
// however many writes wait behind it; a name or folder queued again before its turn is
// flushed once.
class BackgroundFlusher {
 public:
  // Made on first use and never destroyed: its thread is detached, so it never keeps the
  // process from ending, and it may still be in an fsync while exit runs static destructors.
  // A forked child has none of its parent's threads (and maybe a mutex locked for ever), so it
  // gets a flusher of its own.
  static BackgroundFlusher& instance() {
    static std::atomic<BackgroundFlusher*> current{nullptr};
    BackgroundFlusher* flusher = current.load();
    const pid_t self = ::getpid();
    while (flusher == nullptr || flusher->m_owner != self) {
      auto* fresh = new BackgroundFlusher(self, flusher);
      if (current.compare_exchange_strong(flusher, fresh)) return *fresh;
      delete fresh;  // another thread made one first: `flusher` is now that one
    }
    return *flusher;
  }

  void add(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    if (!m_running) {
      try {
        std::thread([this] { run(); }).detach();
      } catch (const std::system_error&) {
        // No thread to spare: the data still reaches the disk with the system's own write-back.
        return;
      }
      m_running = true;
    }
    m_files.insert(file);
    m_folders.insert(file.parent_path());
    m_wake.notify_one();
  }

  std::size_t backlog() {
    const std::lock_guard lock(m_mutex);
    return m_files.size() + m_in_flight;
  }

 private:
  BackgroundFlusher(pid_t owner, BackgroundFlusher* parents) : m_owner(owner), m_parents(parents) {}

  void run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return !m_files.empty(); });
      const auto files = std::exchange(m_files, {});
      const auto folders = std::exchange(m_folders, {});
      m_in_flight = files.size();
      lock.unlock();
      // Files before their folders, as a careful write does: the data, then the names.
      for (const auto& file : files) sync_file_named(file);
      for (const auto& folder : folders) (void)sync_folder(folder);
      lock.lock();
      m_in_flight = 0;
    }
  }

  const pid_t m_owner;
  [[maybe_unused]] BackgroundFlusher* const m_parents;  // a parent process's, kept reachable: never freed
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::set<std::filesystem::path> m_files;
  std::set<std::filesystem::path> m_folders;
  std::size_t m_in_flight = 0;  // files of the batch being flushed
  bool m_running = false;
};

}  // namespace

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(io_error_text(errno));
  }
  return ok();
}

Status sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail(io_error_text(errno));
  return sync_fd(dir.get());
}

Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                            std::string_view bytes) {
  auto written = write_temp(temp, bytes);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(io_error_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  flush_rename(path);
  return ok();
}

std::string unique_temp_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

Status replace_file_through_unique_temp(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
  TRY(temp, create_locked_temp_file(path.parent_path(), unique_temp_prefix(path)));
  // mkostemps made it k_private_file_mode already.
  Status written = write_all(temp.fd.get(), bytes);
  if (written && flush == Flush::to_disk) written = sync_fd(temp.fd.get());
  if (written && flush == Flush::in_background) start_write_back(temp.fd.get());
  if (written && ::rename(temp.path.c_str(), path.c_str()) != 0) written = fail(io_error_text(errno));
  if (!written) {
    ::unlink(temp.path.c_str());
    return written;
  }
  if (flush == Flush::to_disk) {
    flush_rename(path);
  } else {
    flush_in_background(path);
  }
  return ok();
}

void start_write_back(int fd) {
  // Queues the pages for writing and returns; ext4 allocates their blocks here, which ties
  // them to the journal ahead of any later rename. A failure only loses that ordering.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void flush_in_background(const std::filesystem::path& file) { BackgroundFlusher::instance().add(file); }

std::size_t background_flush_backlog() { return BackgroundFlusher::instance().backlog(); }

void flush_rename(const std::filesystem::path& path) {
  // The rename is what makes the new file the one a reader finds after a power cut. Once it
  // is done the new file is the file: a failed flush of the folder only leaves it less sure
  // to survive a power cut, and turning it into an error would report a write that happened
  // as one that did not.
  (void)sync_folder(path.parent_path());
}

}  // namespace brassmoor
