// Install throughput against the shell pipeline a user would reach for:
//   curl -s URL | tee FILE | sha256sum  &&  bsdtar -xf FILE -C DIR
// on the same bundle from the same loopback server, measured side by side in one run; and
// what making the install durable costs (every file and folder on the disk before the
// version is recorded) against the same install without those flushes, on a large bundle
// and on one of many small files. Each round runs the three sides in a rotating order.
//
// Every measured install runs in a fresh process of this program (re-executed with
// --child-install), so its peak resident set is its own; the server and the bundle
// builder run in processes of their own as well and never inflate it.
//
// Linux carries a process's peak resident set across exec into the new program's figure:
// a process spawned straight from this one (vfork) would report this one's peak as its own,
// and so would every process it starts in turn. So both sides are started by a spawner
// forked first thing, while this program is still small; its size at that moment is the
// floor of every figure, and is printed.
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/encoding.hpp"
#include "bench_options.hpp"
#include "spawner.hpp"
#include "installer/install_tool.hpp"
#include "ipc/ipc.hpp"

namespace fs = std::filesystem;
using bench::Clock;
using bench::Run;
using bench::Spawner;

namespace {

[[noreturn]] void die(const std::string& what) { bench::die("install_bench", what); }

constexpr std::uint64_t k_mib = 1024 * 1024;

// --- the bundle -------------------------------------------------------------------------

// Pseudo-random bytes: nothing for deflate to shrink, like the binaries a bundle carries.
void fill_noise(std::vector<char>& buffer, std::uint64_t& state) {
  auto* words = reinterpret_cast<std::uint64_t*>(buffer.data());
  for (std::size_t i = 0; i < buffer.size() / 8; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    words[i] = state;
  }
}

// A new bundle holding the manifest and its executable entry; the caller adds the payload.
zip_t* open_bench_bundle(const fs::path& zip_path) {
  int error = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) die("zip_open failed");
  static const char manifest[] = R"({"name": "Bench", "version": "1.0", "entry": "bin/bench-tool"})";
  static const char tool[] = "#!/bin/sh\nexit 0\n";
  zip_file_add(archive, "manifest.json", zip_source_buffer(archive, manifest, sizeof manifest - 1, 0), 0);
  const zip_int64_t tool_index =
      zip_file_add(archive, "bin/bench-tool", zip_source_buffer(archive, tool, sizeof tool - 1, 0), 0);
  zip_file_set_external_attributes(archive, tool_index, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0755u) << 16);
  return archive;
}

// Writes a bundle of about `total` bytes: manifest, a small executable, and payload files,
// half stored and half deflated (level 1), as tool bundles mix both.
void build_bundle(const fs::path& zip_path, std::uint64_t total) {
  const fs::path parts = zip_path.string() + ".parts";
  fs::create_directories(parts);
  const std::uint64_t part_size = 32 * k_mib;
  const std::uint64_t count = std::max<std::uint64_t>(1, total / part_size);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<char> buffer(4 * k_mib);
  for (std::uint64_t i = 0; i < count; ++i) {
    FILE* out = std::fopen((parts / ("part" + std::to_string(i))).c_str(), "wb");
    if (!out) die("cannot write payload");
    for (std::uint64_t done = 0; done < std::min(part_size, total); done += buffer.size()) {
      fill_noise(buffer, state);
      std::fwrite(buffer.data(), 1, buffer.size(), out);
    }
    std::fclose(out);
  }
  zip_t* archive = open_bench_bundle(zip_path);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string name = "share/payload/part" + std::to_string(i) + ".bin";
    zip_source_t* source = zip_source_file(archive, (parts / ("part" + std::to_string(i))).c_str(), 0, -1);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    zip_set_file_compression(archive, index, i % 2 ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
  }
  if (zip_close(archive) != 0) die(std::string("zip_close: ") + zip_strerror(archive));
  fs::remove_all(parts);
}

// A bundle of `count` small files (1 to 4 KiB of noise each) in folders of 100, all deflated.
void build_small_files_bundle(const fs::path& zip_path, std::uint64_t count) {
  zip_t* archive = open_bench_bundle(zip_path);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::vector<char> buffer(4096);
  for (std::uint64_t i = 0; i < count; ++i) {
    fill_noise(buffer, state);
    const std::size_t size = 1024 + static_cast<std::size_t>(state % 3072);
    const std::string name = "share/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".dat";
    // The data is read only at zip_close: each file gets a copy of its own, freed by libzip.
    void* copy = std::malloc(size);
    std::memcpy(copy, buffer.data(), size);
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, copy, size, 1), 0);
  }
  if (zip_close(archive) != 0) die(std::string("zip_close: ") + zip_strerror(archive));
}

std::string file_sha256(const fs::path& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) die("cannot read " + path.string());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> buffer(k_mib);
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    EVP_DigestUpdate(context, buffer.data(), got);
  }
  std::fclose(in);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return brassmoor::hex_lower(std::span<const unsigned char>(digest, length));
}

// --- the server process -----------------------------------------------------------------

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Serves every file of `folder` under /<name> with its length, read from disk piece by piece.
Server start_server(const fs::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::close(ready[0]);
    httplib::Server server;
    server.Get(R"(/([^/]+))", [&](const httplib::Request& request, httplib::Response& response) {
      const fs::path file = folder / request.matches[1].str();
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        response.status = 404;
        return;
      }
      struct stat info;
      ::fstat(fd, &info);
      auto buffer = std::make_shared<std::vector<char>>(256 * 1024);
      response.set_content_provider(
          static_cast<std::size_t>(info.st_size), "application/zip",
          [fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const ssize_t got = ::pread(fd, buffer->data(), std::min(length, buffer->size()), static_cast<off_t>(offset));
            return got > 0 && sink.write(buffer->data(), static_cast<std::size_t>(got));
          },
          [fd](bool) { ::close(fd); });
    });
    bench::listen_and_report_port(server, ready[1]);
  }
  ::close(ready[1]);
  return {pid, bench::read_reported_port(ready[0])};
}

// --- measured runs ----------------------------------------------------------------------

class CountingChannel : public brassmoor::ProgressChannel {
 public:
  void send(const brassmoor::Json&) override { ++messages; }
  int messages = 0;
};

// The measured side of one run: one install, in this process, then exit. `durability` is
// "durable" (the install as shipped) or "unflushed" (the same without its flushes).
int child_install(const std::string& url, const std::string& sha256, const std::string& home,
                  const std::string& durability) {
  brassmoor::App app;
  app.env = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    return std::nullopt;
  };
  CountingChannel channel;
  brassmoor::InstallOptions options;
  if (durability == "unflushed") options.extract.durability = brassmoor::Durability::none;
  auto installed = brassmoor::run_install(app, "bench", "1.0", url, sha256, channel, options);
  if (!installed) {
    std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
    return 1;
  }
  return 0;
}

using bench::median;

bench::Options parse(int argc, char** argv) {
  return bench::parse_options(
      argc, argv, "install_bench",
      {.size_mib = 256, .small_mib = 32, .runs = 3, .work = fs::temp_directory_path() / "brassmoor-install-bench"});
}

constexpr std::uint64_t k_small_file_count = 20000;

// `size_mib` 0: the bundle of k_small_file_count small files.
fs::path ensure_bundle(const bench::Options& options, std::uint64_t size_mib) {
  const std::string name = size_mib == 0 ? "bundle-" + std::to_string(k_small_file_count) + "-files.zip"
                                         : "bundle-" + std::to_string(size_mib) + "MiB.zip";
  const fs::path path = options.work / "served" / name;
  if (fs::exists(path)) return path;
  fs::create_directories(path.parent_path());
  std::printf("building %s ...\n", path.c_str());
  std::fflush(stdout);
  // In a process of its own, so this one stays small for the runs it spawns.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (size_mib == 0) {
      build_small_files_bundle(path, k_small_file_count);
    } else {
      build_bundle(path, size_mib * k_mib);
    }
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("building the bundle failed");
  return path;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Sides {
  std::vector<double> durable, unflushed, pipeline;
  std::vector<double> cost, against_pipeline;  // per round: durable / unflushed, pipeline / durable
  long durable_peak = 0, pipeline_peak = 0;
};

void print_ratios(const char* what, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s per round: min %.2f, median %.2f, max %.2f\n", what, ratios.front(), median(ratios), ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child-install") {
    return child_install(argv[2], argv[3], argv[4], argv[5]);
  }
  Spawner spawner;  // before anything makes this process larger
  const bench::Options options = parse(argc, argv);
  const std::string self = fs::read_symlink("/proc/self/exe");

  const fs::path big = ensure_bundle(options, options.size_mib);
  const fs::path small = ensure_bundle(options, options.small_mib);
  const fs::path many = ensure_bundle(options, 0);
  const std::string big_sha = file_sha256(big);
  const std::string small_sha = file_sha256(small);
  const std::string many_sha = file_sha256(many);
  const Server server = start_server(big.parent_path());
  const auto url = [&](const fs::path& file) {
    return "http://127.0.0.1:" + std::to_string(server.port) + "/" + file.filename().string();
  };

  const fs::path home = options.work / "home";
  const fs::path installed = home / ".local/share/studio.brassmoor.launcher/tools/bench/1.0";
  const fs::path pipe_file = options.work / "pipeline/bundle.zip";
  const fs::path pipe_dir = options.work / "pipeline/unpacked";
  const auto pipeline = [&](const fs::path& bundle) {
    return "curl -s " + shell_quote(url(bundle)) + " | tee " + shell_quote(pipe_file.string()) +
           " | sha256sum >/dev/null && bsdtar -xf " + shell_quote(pipe_file.string()) + " -C " +
           shell_quote(pipe_dir.string());
  };

  const auto fresh = [&] {
    fs::remove_all(installed);
    fs::remove_all(pipe_dir.parent_path());
    fs::create_directories(pipe_dir);
    ::sync();  // no side pays for another's write-back
  };
  const auto check = [](const Run& run, const char* what) {
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) die(std::string(what) + " failed");
  };

  // Every round runs the three sides once, each round in another order.
  const auto measure = [&](const fs::path& bundle, const std::string& sha, const std::string& label) {
    Sides sides;
    const double mib = static_cast<double>(fs::file_size(bundle)) / k_mib;
    std::printf("\n%s: %.1f MiB, %d rounds, rotating order\n", label.c_str(), mib, options.runs);
    for (int i = 0; i < options.runs; ++i) {
      for (int turn = 0; turn < 3; ++turn) {
        fresh();
        const int side = (turn + i) % 3;
        Run run;
        const char* name = side == 0 ? "durable" : side == 1 ? "unflushed" : "pipeline";
        if (side == 2) {
          run = spawner.run({"/bin/sh", "-c", pipeline(bundle)});
          check(run, "pipeline");
          sides.pipeline.push_back(run.seconds);
          sides.pipeline_peak = std::max(sides.pipeline_peak, run.max_rss_kib);
        } else {
          run = spawner.run({self, "--child-install", url(bundle), sha, home.string(), name});
          check(run, "install");
          (side == 0 ? sides.durable : sides.unflushed).push_back(run.seconds);
          if (side == 0) sides.durable_peak = std::max(sides.durable_peak, run.max_rss_kib);
        }
        std::printf("  round %d  %-10s %.3f s  %.0f MiB/s  peak %ld KiB\n", i + 1, name, run.seconds, mib / run.seconds,
                    run.max_rss_kib);
        std::fflush(stdout);
      }
      sides.cost.push_back(sides.durable.back() / sides.unflushed.back());
      sides.against_pipeline.push_back(sides.pipeline.back() / sides.durable.back());
    }
    std::printf("median install_tool (durable):   %.3f s (%.0f MiB/s)\n", median(sides.durable),
                mib / median(sides.durable));
    std::printf("median install_tool (unflushed): %.3f s\n", median(sides.unflushed));
    std::printf("median pipeline:                 %.3f s (%.0f MiB/s)\n", median(sides.pipeline),
                mib / median(sides.pipeline));
    print_ratios("durability cost, durable / unflushed time,", sides.cost);
    print_ratios("throughput ratio install_tool / pipeline (target >= 2.00),", sides.against_pipeline);
    return sides;
  };

  const Sides large = measure(big, big_sha, "large bundle");
  measure(many, many_sha, std::to_string(k_small_file_count) + " small files");

  fresh();
  const Run small_run = spawner.run({self, "--child-install", url(small), small_sha, home.string(), "durable"});
  check(small_run, "small install");
  fs::remove_all(installed);

  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);

  std::printf(
      "\npeak memory install_tool: %ld KiB at %llu MiB, %ld KiB at %llu MiB (pipeline's largest process: %ld KiB;\n"
      "  every figure includes the spawner's %ld KiB that a forked process starts from)\n",
      large.durable_peak, static_cast<unsigned long long>(options.size_mib), small_run.max_rss_kib,
      static_cast<unsigned long long>(options.small_mib), large.pipeline_peak, spawner.floor_kib());
  return 0;
}
