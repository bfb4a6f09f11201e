// Peak memory of two calls fed far more data than they need to hold, each beside a shell
// reference doing the same job, in one run with the order alternating:
//   upload_file of a big file to a loopback server   vs  curl -s -T FILE URL
//   derive_showcase_assets with a scene tool that writes a flood to standard error
//                                                    vs  TOOL 2>&1 >/dev/null | tail -c 65536
// Each row is measured at the big size and at a small one: equal peaks show that memory
// does not grow with the data. Every measured call runs in a fresh process of this program
// (re-executed with --child-upload / --child-derive), forked from the spawner (spawner.hpp).
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ipc/ipc.hpp"
#include "showcase/derive.hpp"
#include "showcase/transfer.hpp"
#include "bench_options.hpp"
#include "spawner.hpp"
#include "tools/registry.hpp"

namespace fs = std::filesystem;
using bench::Run;
using bench::Spawner;

namespace {

[[noreturn]] void die(const std::string& what) { bench::die("memory_bench", what); }

constexpr std::uint64_t k_mib = 1024 * 1024;

brassmoor::App app_at(const std::string& home) {
  brassmoor::App app;
  app.env = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    return std::nullopt;
  };
  return app;
}

class CountingChannel : public brassmoor::ProgressChannel {
 public:
  void send(const brassmoor::Json&) override { ++messages; }
  int messages = 0;
};

int child_upload(const std::string& url, const std::string& file) {
  CountingChannel channel;
  auto sent = brassmoor::upload_file(file, url, "application/octet-stream", channel);
  if (!sent) {
    std::fprintf(stderr, "upload failed: %s\n", sent.error().c_str());
    return 1;
  }
  return 0;
}

// The flooding scene tool is installed under `home` beforehand; its failure is the expected end.
int child_derive(const std::string& home, const std::string& scene) {
  auto derived = brassmoor::derive_showcase_assets(app_at(home), scene);
  if (derived || derived.error() != "Quarn could not export this scene: flood over") {
    std::fprintf(stderr, "derive: %s\n", derived ? "succeeded" : derived.error().c_str());
    return 1;
  }
  return 0;
}

// PUT bodies are read piece by piece and dropped, so the server never holds one.
struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server start_server() {
  int ready[2];
  if (::pipe(ready) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::close(ready[0]);
    httplib::Server server;
    server.Put("/up", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      std::uint64_t total = 0;
      reader([&](const char*, std::size_t length) {
        total += length;
        return true;
      });
      res.status = 200;
      res.set_content(std::to_string(total), "text/plain");
    });
    bench::listen_and_report_port(server, ready[1]);
  }
  ::close(ready[1]);
  return {pid, bench::read_reported_port(ready[0])};
}

bench::Options parse(int argc, char** argv) {
  return bench::parse_options(
      argc, argv, "memory_bench",
      {.size_mib = 1024, .small_mib = 16, .runs = 3, .work = fs::temp_directory_path() / "brassmoor-memory-bench"});
}

// A file of `mib` MiB with no blocks behind it: reading it costs no disk.
fs::path sparse_file(const fs::path& folder, std::uint64_t mib) {
  const fs::path path = folder / ("upload-" + std::to_string(mib) + "MiB.bin");
  fs::create_directories(folder);
  std::ofstream(path, std::ios::trunc).close();
  fs::resize_file(path, mib * k_mib);
  return path;
}

// A scene tool that writes `mib` MiB to standard error, then its reason, and fails.
fs::path flooding_tool(const fs::path& home, std::uint64_t mib) {
  const fs::path dir = home / ".local/share/studio.brassmoor.launcher/tools/quarn/1.0";
  fs::create_directories(dir);
  const fs::path tool = dir / "quarn";
  std::ofstream(tool, std::ios::trunc) << "#!/bin/sh\nhead -c " << mib * k_mib
                                       << " /dev/zero | tr '\\0' x >&2\necho >&2\necho 'flood over' >&2\nexit 1\n";
  fs::permissions(tool, fs::perms(0755));
  auto recorded = brassmoor::record_install(app_at(home.string()), "quarn", {"1.0", "quarn", "2026-12-16T00:00:00Z"});
  if (!recorded) die("cannot record the scene tool: " + recorded.error());
  return tool;
}

using bench::median;

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void check(const Run& run, const std::string& what) {
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) die(what + " failed");
}

struct Row {
  std::string name;
  std::vector<std::string> ours;    // argv of the launcher side
  std::vector<std::string> theirs;  // argv of the reference
  std::function<void()> before;     // puts the data in place for this size
};

// Alternates the two sides for `runs` rounds and prints the peaks and their ratio.
void measure(Spawner& spawner, const std::string& title, std::uint64_t mib, int runs, const Row& row) {
  row.before();
  std::vector<double> ratios;
  long our_peak = 0, their_peak = 0;
  for (int i = 0; i < runs; ++i) {
    Run ours{}, theirs{};
    for (int side = 0; side < 2; ++side) {
      const bool ours_now = (side == 0) == (i % 2 == 0);
      const Run run = spawner.run(ours_now ? row.ours : row.theirs);
      check(run, title + (ours_now ? " (launcher)" : " (reference)"));
      (ours_now ? ours : theirs) = run;
    }
    our_peak = std::max(our_peak, ours.max_rss_kib);
    their_peak = std::max(their_peak, theirs.max_rss_kib);
    ratios.push_back(static_cast<double>(ours.max_rss_kib) / static_cast<double>(theirs.max_rss_kib));
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "%-22s %8llu MiB   launcher peak %8ld KiB   reference peak %8ld KiB   ratio min %.2f median %.2f max %.2f\n",
      title.c_str(), static_cast<unsigned long long>(mib), our_peak, their_peak, ratios.front(), median(ratios),
      ratios.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child-upload") return child_upload(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--child-derive") return child_derive(argv[2], argv[3]);
  Spawner spawner;  // before anything makes this process larger
  const bench::Options options = parse(argc, argv);
  const std::string self = fs::read_symlink("/proc/self/exe");
  const Server server = start_server();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/up";

  const fs::path home = options.work / "home";
  const fs::path scene = options.work / "scene.qrn";
  fs::create_directories(options.work);
  std::ofstream(scene) << "scene";

  std::printf("peak resident set per call, %d rounds, alternating order; every figure includes the spawner's %ld KiB\n",
              options.runs, spawner.floor_kib());
  for (const std::uint64_t mib : {options.size_mib, options.small_mib}) {
    fs::path file;
    Row upload{"upload_file", {}, {}, [&] { file = sparse_file(options.work / "files", mib); }};
    upload.before();
    upload.ours = {self, "--child-upload", url, file.string()};
    upload.theirs = {"/bin/sh", "-c",
                     "curl -s -T " + shell_quote(file.string()) + " " + shell_quote(url) + " -o /dev/null"};
    upload.before = [] {};
    measure(spawner, "upload_file", mib, options.runs, upload);
    fs::remove(file);

    fs::remove_all(home);
    const fs::path tool = flooding_tool(home, mib);
    Row derive{"noisy scene tool",
               {self, "--child-derive", home.string(), scene.string()},
               {"/bin/sh", "-c", shell_quote(tool.string()) + " 2>&1 >/dev/null | tail -c 65536 >/dev/null"},
               [] {}};
    measure(spawner, "noisy scene tool", mib, options.runs, derive);
  }

  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
  fs::remove_all(options.work);
  return 0;
}
