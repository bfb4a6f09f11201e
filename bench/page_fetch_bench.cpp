// Memory of a page fetch whose body nobody reads: the shell's fetch engine against curl
// writing into a pipe nobody reads (the back-pressure a plain Unix pipeline has), on the same
// 1 GiB body from the same loopback server, side by side in one run.
//
// Each side runs in a fresh process: the engine in a re-execution of this program
// (--child-fetch), curl as itself. The server is a forked process of its own that streams the
// body from one reused block and counts, in shared memory, how many bytes the kernel took
// from it for the current connection: a side that pauses shows a count that stops early.
//
// A row: resident-set growth from the moment the body starts to arrive to --seconds later
// (VmRSS from /proc), the peak resident set (VmHWM), and what the server could send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/services/fetch_engine.hpp"

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t k_mib = 1024 * 1024;
constexpr std::uint64_t k_body = 1024 * k_mib;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "page_fetch_bench: %s\n", what.c_str());
  std::exit(2);
}

// VmRSS or VmHWM of a process, in KiB (0 when it is gone).
long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// --- the server -------------------------------------------------------------------------

struct Shared {
  std::atomic<std::uint64_t> sent;  // bytes of the current connection's body the kernel took
};

void serve(int listener, Shared* shared) {
  std::vector<char> block(k_mib, 'b');
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    shared->sent = 0;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(k_body) +
        "\r\nConnection: close\r\n\r\n";
    (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    std::uint64_t done = 0;
    while (done < k_body) {
      const ssize_t put =
          ::send(client, block.data(), std::min<std::uint64_t>(block.size(), k_body - done), MSG_NOSIGNAL);
      if (put <= 0) break;
      done += static_cast<std::uint64_t>(put);
      shared->sent = done;
    }
    ::close(client);
  }
}

struct Server {
  pid_t pid;
  int port;
  Shared* shared;
};

Server start_server() {
  auto* shared =
      static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) die("mmap failed");
  new (shared) Shared{};
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    die("cannot open a loopback listener");
  }
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    serve(listener, shared);
    _exit(0);
  }
  ::close(listener);
  return {pid, ntohs(address.sin_port), shared};
}

// --- the engine's side, in a process of its own -----------------------------------------

class DetachedThreads final : public brassmoor::TaskRunner {
 public:
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

// Prints "<growth KiB> <peak KiB>" once the body has waited unread for `seconds`.
int child_fetch(const std::string& url, int seconds) {
  DetachedThreads threads;
  brassmoor::shell::FetchEngine engine(threads);
  std::promise<brassmoor::Result<brassmoor::shell::FetchHead>> head;
  engine.send(engine.open({"GET", url, {}, std::nullopt}), [&](auto answer) { head.set_value(std::move(answer)); });
  auto answer = head.get_future().get();
  if (!answer) die("the fetch failed: " + answer.error());
  const long start = status_kib(::getpid(), "VmRSS");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long end = status_kib(::getpid(), "VmRSS");
  std::printf("%ld %ld\n", end - start, status_kib(::getpid(), "VmHWM"));
  std::fflush(stdout);
  _exit(0);  // the paused transfer is not wound down: the process ends with it
}

// --- one measurement ----------------------------------------------------------------------

struct Sample {
  double growth_mib;
  double peak_mib;
  double sent_mib;
};

// Waits until the server has sent the first bytes of the body to this side.
void wait_for_body(const Server& server) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server.shared->sent == 0) {
    if (Clock::now() > deadline) die("the body never started");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Sample run_engine(const Server& server, const std::string& url, int seconds) {
  int out[2];
  if (::pipe(out) != 0) die("pipe failed");
  server.shared->sent = 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const std::string secs = std::to_string(seconds);
    ::execl("/proc/self/exe", "page_fetch_bench", "--child-fetch", url.c_str(), secs.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  const std::uint64_t sent = server.shared->sent;
  int status = 0;
  ::waitpid(pid, &status, 0);
  long growth = 0, peak = 0;
  if (std::sscanf(text.c_str(), "%ld %ld", &growth, &peak) != 2) die("the engine's child printed: " + text);
  return {growth / 1024.0, peak / 1024.0, sent / double(k_mib)};
}

Sample run_curl(const Server& server, const std::string& url, int seconds) {
  int out[2];
  if (::pipe(out) != 0) die("pipe failed");
  server.shared->sent = 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("curl", "curl", "-s", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);  // the read end stays open and unread: curl blocks on a full pipe
  wait_for_body(server);
  const long start = status_kib(pid, "VmRSS");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long end = status_kib(pid, "VmRSS");
  const long peak = status_kib(pid, "VmHWM");
  const std::uint64_t sent = server.shared->sent;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  return {(end - start) / 1024.0, peak / 1024.0, sent / double(k_mib)};
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child-fetch") return child_fetch(argv[2], std::atoi(argv[3]));
  int rounds = 3, seconds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else die("usage: page_fetch_bench [--rounds N] [--seconds S]");
  }
  ::signal(SIGPIPE, SIG_IGN);
  const Server server = start_server();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/body";
  std::printf("unread 1 GiB body, %d s unread per side, %d rounds (growth = VmRSS after - VmRSS as the body starts)\n",
              seconds, rounds);

  std::vector<double> engine_growth, curl_growth, peak_ratio;
  for (int round = 0; round < rounds; ++round) {
    Sample engine{}, curl{};
    // The sides take turns going first.
    if (round % 2 == 0) {
      engine = run_engine(server, url, seconds);
      curl = run_curl(server, url, seconds);
    } else {
      curl = run_curl(server, url, seconds);
      engine = run_engine(server, url, seconds);
    }
    std::printf(
        "  round %d: engine +%.1f MiB (peak %.1f MiB, server sent %.1f MiB); curl into an unread pipe +%.1f MiB "
        "(peak %.1f MiB, server sent %.1f MiB)\n",
        round + 1, engine.growth_mib, engine.peak_mib, engine.sent_mib, curl.growth_mib, curl.peak_mib, curl.sent_mib);
    engine_growth.push_back(engine.growth_mib);
    curl_growth.push_back(curl.growth_mib);
    peak_ratio.push_back(engine.peak_mib / curl.peak_mib);
  }
  const Spread ours = spread(engine_growth), theirs = spread(curl_growth), ratio = spread(peak_ratio);
  std::printf(
      "unread 1 GiB body: RSS growth engine %.1f / %.1f / %.1f MiB, curl %.1f / %.1f / %.1f MiB (min / median / max); "
      "peak RSS engine / curl %.2f / %.2f / %.2f; goal: growth under 32 MiB\n",
      ours.min, ours.median, ours.max, theirs.min, theirs.median, theirs.max, ratio.min, ratio.median, ratio.max);
  ::kill(server.pid, SIGKILL);
  ::waitpid(server.pid, nullptr, 0);
  return 0;
}
