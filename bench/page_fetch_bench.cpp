// What page fetches whose bodies nobody reads cost: the shell's fetch engine against curl
// writing into a pipe nobody reads (the back-pressure a plain Unix pipeline has), on the same
// 1 GiB bodies from the same loopback server, side by side in one run. Two rows:
//
// - one unread body: resident-set growth from the moment the body starts to arrive to
//   --seconds later (VmRSS from /proc), the peak resident set (VmHWM), and what the server
//   could send;
// - --many unread bodies (default 300), as a page that opens many fetches and reads none:
//   threads, open files and resident set of the process with all of them waiting, and for
//   the engine also before the first and after a reload (every request released), against
//   one `curl --parallel` process fetching the same URLs into an unread pipe.
//
// Each side runs in a fresh process: the engine in a re-execution of this program
// (--child-fetch, --child-many), curl as itself. The server is a forked process of its own
// that streams each body from one reused block, a thread per connection, and counts in
// shared memory how many bytes the kernel took from it, for the latest connection and in all:
// a side that pauses shows a count that stops early.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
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
  std::atomic<std::uint64_t> sent;   // bytes of the latest connection's body the kernel took
  std::atomic<std::uint64_t> total;  // of every connection's
};

void serve_one(int client, Shared* shared, const std::vector<char>& block) {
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
    const ssize_t put = ::send(client, block.data(), std::min<std::uint64_t>(block.size(), k_body - done), MSG_NOSIGNAL);
    if (put <= 0) break;
    done += static_cast<std::uint64_t>(put);
    shared->sent = done;
    shared->total += static_cast<std::uint64_t>(put);
  }
  ::close(client);
}

void serve(int listener, Shared* shared) {
  static const std::vector<char> block(k_mib, 'b');
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread([client, shared] { serve_one(client, shared, block); }).detach();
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
      ::listen(listener, 512) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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

// Prints "<growth KiB> <peak KiB>" once the body has waited unread for `seconds`.
int child_fetch(const std::string& url, int seconds) {
  brassmoor::shell::FetchEngine engine;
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

// What a process holds: threads, open files, resident set.
struct Figures {
  int threads = 0;
  int files = 0;
  double rss_mib = 0;
};

int entries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

Figures figures_of(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  return {entries(proc + "/task"), entries(proc + "/fd"), status_kib(pid, "VmRSS") / 1024.0};
}

// Prints the figures before the first fetch, with `count` bodies unread for `seconds`, and
// after a reload released them all: nine numbers.
int child_many(const std::string& url, int count, int seconds) {
  brassmoor::shell::FetchEngine engine;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the engine's loop is up
  const Figures before = figures_of(::getpid());
  std::atomic<int> heads{0}, failures{0};
  for (int i = 0; i < count; ++i) {
    engine.send(engine.open({"GET", url, {}, std::nullopt}), [&](auto answer) { ++(answer ? heads : failures); });
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (heads + failures < count) {
    if (Clock::now() > deadline) die("the heads never all came");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (failures > 0) die(std::to_string(failures) + " fetches failed");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Figures unread = figures_of(::getpid());
  engine.cancel_all();  // what a reload of the page does
  while (engine.unread_bytes() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Figures after = figures_of(::getpid());
  std::printf("%d %d %.1f %d %d %.1f %d %d %.1f\n", before.threads, before.files, before.rss_mib, unread.threads,
              unread.files, unread.rss_mib, after.threads, after.files, after.rss_mib);
  std::fflush(stdout);
  _exit(0);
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

// Runs this program again with `args` and answers what it printed, once it has ended.
std::string output_of_self(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("page_fetch_bench")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

Sample run_engine(const Server& server, const std::string& url, int seconds) {
  server.shared->sent = 0;
  const std::string text = output_of_self({"--child-fetch", url, std::to_string(seconds)});
  const std::uint64_t sent = server.shared->sent;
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

struct ManySample {
  Figures before, unread, after;  // the curl side has `unread` alone
  double sent_mib;
};

ManySample run_engine_many(const Server& server, const std::string& url, int count, int seconds) {
  const std::uint64_t sent_before = server.shared->total;
  const std::string text = output_of_self({"--child-many", url, std::to_string(count), std::to_string(seconds)});
  ManySample sample{};
  if (std::sscanf(text.c_str(), "%d %d %lf %d %d %lf %d %d %lf", &sample.before.threads, &sample.before.files,
                  &sample.before.rss_mib, &sample.unread.threads, &sample.unread.files, &sample.unread.rss_mib,
                  &sample.after.threads, &sample.after.files, &sample.after.rss_mib) != 9) {
    die("the engine's child printed: " + text);
  }
  sample.sent_mib = (server.shared->total - sent_before) / double(k_mib);
  return sample;
}

ManySample run_curl_many(const Server& server, const std::string& url, int count, int seconds) {
  int out[2];
  if (::pipe(out) != 0) die("pipe failed");
  const std::uint64_t sent_before = server.shared->total;
  const std::string parallel = std::to_string(std::min(count, 300));  // curl's own ceiling
  std::vector<std::string> words{"curl",           "-s",    "--no-progress-meter", "--parallel", "--parallel-immediate",
                                 "--parallel-max", parallel};
  for (int i = 0; i < count; ++i) words.push_back(url);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);  // its parallel progress bar
    ::execvp("curl", argv.data());
    _exit(127);
  }
  ::close(out[1]);  // the read end stays open and unread: curl blocks on a full pipe
  wait_for_body(server);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ManySample sample{};
  sample.unread = figures_of(pid);
  sample.sent_mib = (server.shared->total - sent_before) / double(k_mib);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  return sample;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

void print_spread(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("    %-44s %8.2f / %8.2f / %8.2f\n", what, values.front(), values[values.size() / 2], values.back());
}

void many_row(const Server& server, const std::string& url, int rounds, int count, int seconds) {
  std::printf(
      "\n%d unread 1 GiB bodies, %d s unread per side, %d rounds; engine before the first fetch, with all "
      "unread, after a reload; curl --parallel into an unread pipe\n",
      count, seconds, rounds);
  std::vector<double> threads, files, rss, after_before, after_files;
  for (int round = 0; round < rounds; ++round) {
    ManySample engine{}, curl{};
    if (round % 2 == 0) {
      engine = run_engine_many(server, url, count, seconds);
      curl = run_curl_many(server, url, count, seconds);
    } else {
      curl = run_curl_many(server, url, count, seconds);
      engine = run_engine_many(server, url, count, seconds);
    }
    std::printf(
        "  round %d: engine threads %d -> %d -> %d, files %d -> %d -> %d, RSS %.1f -> %.1f -> %.1f MiB (server sent "
        "%.0f MiB); curl threads %d, files %d, RSS %.1f MiB (server sent %.0f MiB)\n",
        round + 1, engine.before.threads, engine.unread.threads, engine.after.threads, engine.before.files,
        engine.unread.files, engine.after.files, engine.before.rss_mib, engine.unread.rss_mib, engine.after.rss_mib,
        engine.sent_mib, curl.unread.threads, curl.unread.files, curl.unread.rss_mib, curl.sent_mib);
    threads.push_back(double(engine.unread.threads) / curl.unread.threads);
    files.push_back(double(engine.unread.files) / curl.unread.files);
    rss.push_back(engine.unread.rss_mib / curl.unread.rss_mib);
    after_before.push_back(engine.after.rss_mib / engine.before.rss_mib);
    after_files.push_back(double(engine.after.files) / engine.before.files);
  }
  std::printf("  %d unread bodies, ratios (min / median / max):\n", count);
  print_spread("threads, engine / curl", threads);
  print_spread("open files, engine / curl", files);
  print_spread("RSS, engine / curl", rss);
  print_spread("engine RSS after a reload / before", after_before);
  print_spread("engine open files after a reload / before", after_files);
  std::printf(
      "  goal: engine threads the same before and with every body unread (one loop, not one per body), RSS under "
      "64 MiB of bodies plus the libraries, back to the start after a reload\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child-fetch") return child_fetch(argv[2], std::atoi(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "--child-many")
    return child_many(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  int rounds = 3, seconds = 15, many = 300, many_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--many") many = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--many-seconds") many_seconds = std::max(1, std::atoi(argv[i + 1]));
    else die("usage: page_fetch_bench [--rounds N] [--seconds S] [--many N] [--many-seconds S]");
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

  many_row(server, url, rounds, many, many_seconds);
  ::kill(server.pid, SIGKILL);
  ::waitpid(server.pid, nullptr, 0);
  return 0;
}
