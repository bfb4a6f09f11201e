// Times a program from exec to its window's finished first screen, with no help from the
// program (so a release build can be measured): it starts the program, grabs the top-left
// WIDTHxHEIGHT of the X screen every few milliseconds (MIT-SHM) and reports when the picture
// last changed by more than a caret's worth of pixels, once it has stayed still for --settle-ms.
//   ipc_screen_watch [--width 1280 --height 800 --settle-ms 1500 --limit-ms 15000 --verbose 1 --events 1]
//                    -- program args...
// Prints "shown_ms=<first change> complete_ms=<last change> mapped_ms=<map> pss_kib=<PSS>" (ms
// from exec; the first two equal when the window maps with its finished screen; mapped_ms when
// the X server mapped the program's first top-level window of at least 200x200, -1 if none was
// seen; pss_kib the proportional set size of the program and all its descendants, WebKit's
// processes included, read once the screen has settled) and ends the program (its whole
// process group).
// With --events 1 it first prints the timeline it saw, one line each: "exec_monotonic_ms=<ms>"
// (CLOCK_MONOTONIC at the fork, to line up the program's own trace), "change <ms> <pixels>" for
// every grab that differed, and "process <ms> <name>" when a descendant process of the program
// first shows under a new name (WebKit's web and network processes).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

double now_ms() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

// A blinking caret or a spinner dot is below this; a screen change is far above it.
constexpr long k_noise_pixels = 400;

struct ProcStat {
  pid_t parent = 0;
  std::string name;
};

bool read_stat(pid_t pid, ProcStat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) return false;
  out.name = line.substr(open + 1, close - open - 1);
  out.parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));  // ") S <ppid>"
  return true;
}

// A sandbox helper sits between the program and WebKit's processes, so the whole parent chain
// is walked.
bool descends_from(pid_t pid, pid_t root) {
  ProcStat up;
  if (!read_stat(pid, up)) return false;
  for (int depth = 0; depth < 8 && up.parent > 1; ++depth) {
    if (up.parent == root) return true;
    if (!read_stat(up.parent, up)) return false;
  }
  return false;
}

// The "Pss:" line of /proc/PID/smaps_rollup, in KiB (0 when it cannot be read).
long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

// What the program and every process below it hold, shared pages counted in proportion.
long tree_pss_kib(pid_t root) {
  long total = pss_kib(root);
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return total;
  while (dirent* entry = readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > root && descends_from(pid, root)) total += pss_kib(pid);
  }
  closedir(dir);
  return total;
}

// The first top-level window of a real size mapped since the watch began: GDK also maps
// small helper windows, which are not the program's window.
bool is_program_window(Display* display, const XMapEvent& map) {
  if (map.override_redirect) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, map.window, &attributes) == 0) return false;
  return attributes.width >= 200 && attributes.height >= 200;
}

// Names of the program's descendants not seen before.
std::vector<std::string> new_descendants(pid_t root, std::set<pid_t>& seen, std::set<std::string>& names) {
  std::vector<std::string> found;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= root || seen.contains(pid)) continue;
    ProcStat stat;
    if (!read_stat(pid, stat)) continue;
    seen.insert(pid);
    if (descends_from(pid, root) && names.insert(stat.name).second) found.push_back(stat.name);
  }
  closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280, height = 800;
  double settle_ms = 1500, limit_ms = 15000;
  bool verbose = false;
  bool events = false;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view flag = argv[at];
    if (flag == "--") {
      ++at;
      break;
    }
    if (at + 1 >= argc) break;
    if (flag == "--width") width = std::atoi(argv[++at]);
    else if (flag == "--height") height = std::atoi(argv[++at]);
    else if (flag == "--settle-ms") settle_ms = std::atof(argv[++at]);
    else if (flag == "--limit-ms") limit_ms = std::atof(argv[++at]);
    else if (flag == "--verbose") verbose = std::string_view(argv[++at]) == "1";
    else if (flag == "--events") events = std::string_view(argv[++at]) == "1";
  }
  if (at >= argc) {
    std::fprintf(stderr, "usage: %s [--width W --height H --settle-ms MS --limit-ms MS] -- program args...\n", argv[0]);
    return 2;
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  const Window root = RootWindow(display, screen);
  // Top-level windows are the root's children: their MapNotify comes with SubstructureNotify.
  // A window that vanishes before its attributes are read must not end the watch.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<std::uint32_t> previous(pixels, 0);
  XShmGetImage(display, root, image, 0, 0, AllPlanes);
  for (int y = 0; y < height; ++y)
    std::memcpy(&previous[static_cast<size_t>(y) * width], image->data + y * image->bytes_per_line, width * 4);

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[at], argv + at);
    std::perror("exec");
    _exit(127);
  }
  setpgid(child, child);

  if (events) std::printf("exec_monotonic_ms=%.3f\n", start);
  std::set<pid_t> seen;
  std::set<std::string> names;
  double first_change = -1;
  double last_change = -1;
  double mapped = -1;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && mapped < 0 && is_program_window(display, event.xmap)) mapped = now_ms() - start;
    }
    const double t = now_ms() - start;
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    long changed = 0;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
      std::uint32_t* kept = &previous[static_cast<size_t>(y) * width];
      for (int x = 0; x < width; ++x) {
        if (((row[x] ^ kept[x]) & 0xFFFFFF) != 0) ++changed;
      }
      std::memcpy(kept, row, width * 4);
    }
    if (changed > k_noise_pixels) {
      if (first_change < 0) first_change = t;
      last_change = t;
    }
    if (verbose && changed > 0) std::fprintf(stderr, "%8.1f ms  %ld pixels changed\n", t, changed);
    if (events && changed > 0) std::printf("change %.1f %ld\n", t, changed);
    // WebKit starts its processes early; the scan stops once a few names were seen.
    if (events && names.size() < 4 && t < 3000) {
      for (const auto& name : new_descendants(child, seen, names))
        std::printf("process %.1f %s\n", now_ms() - start, name.c_str());
    }
    if (last_change >= 0 && t - last_change >= settle_ms) break;
    if (t >= limit_ms) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "the program ended early\n");
      return 1;
    }
    usleep(2000);
  }
  const long pss = tree_pss_kib(child);
  kill(-child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  if (last_change < 0) {
    std::fprintf(stderr, "the screen never changed\n");
    return 1;
  }
  std::printf("shown_ms=%.1f complete_ms=%.1f mapped_ms=%.1f pss_kib=%ld\n", first_change, last_change, mapped, pss);
  return 0;
}
