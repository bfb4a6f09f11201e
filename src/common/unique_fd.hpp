#pragma once
// Owns one POSIX file descriptor, so no failure path leaks it.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brassmoor {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes over a descriptor the caller owns; a negative value (a failed open) holds nothing.
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const noexcept { return m_fd; }
  bool valid() const noexcept { return m_fd >= 0; }

  // Hands the descriptor over to the caller (or to a library that closes it itself).
  int release() noexcept { return std::exchange(m_fd, -1); }

  // Closes what it held, ignoring the close's error, and holds `fd` instead.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(m_fd, fd);
    if (old >= 0 && old != fd) ::close(old);
  }

  // Closes now for callers that report it: 0, or the errno of the failed close (a
  // write-back error can first show here). Holding nothing is 0.
  int close() noexcept {
    const int fd = release();
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int m_fd = -1;
};

}  // namespace brassmoor
