#include "common/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brassmoor {

void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: the tools the program starts inherit these as their standard streams.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return;
    // The lowest free number is `fd` itself, those below it being open by now.
    if (opened != fd) {
      (void)::dup2(opened, fd);
      (void)::close(opened);
    }
  }
}

}  // namespace brassmoor
