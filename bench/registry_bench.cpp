// The start-up sweep over many installed tools and the registry with many records, each beside
// a reference doing the same job in the same run, rounds alternating which goes first:
//
//   sweep of N tool folders        sweep_leftovers      find TOOLS -mindepth 1 -maxdepth 3
//   save one record into N records record_install       python3: json.load, add one, json.dump, fsync, replace
//   list N records                 list_installed_tools python3: json.load, one tuple per record
//
// Each row runs at a tenth of the count and at the count: per-item costs that agree show that
// the cost grows with the count, not with its square.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.hpp"
#include "installer/leftover_sweep.hpp"
#include "tools/registry.hpp"
#include "tools/registry_json.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) { bench::die("registry_bench", what); }

// Builds an App whose environment answers only HOME, with the given folder, and leaves every other
// name unset, so the launcher code under test finds its data beneath that home.
brassmoor::App app_at(const fs::path& home) {
  brassmoor::App app;
  app.env = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.string();
    return std::nullopt;
  };
  return app;
}

fs::path data_dir(const fs::path& home) { return home / ".local/share/studio.brassmoor.launcher"; }

std::string slug_of(std::size_t i) { return "tool-" + std::to_string(i); }

// Records are keyed by distinct slugs, so each emplace adds one; the version cycles through 97
// values, e.g. i = 200 gives "1.0.6" and entry "bin/tool-200".
brassmoor::InstallRegistry registry_of(std::size_t count) {
  brassmoor::InstallRegistry registry;
  for (std::size_t i = 0; i < count; ++i) {
    registry.tools.emplace(slug_of(i), brassmoor::RegistryRecord{"1.0." + std::to_string(i % 97), "bin/" + slug_of(i),
                                                                 "2026-12-16T06:09:24Z"});
  }
  return registry;
}

// Creates the data folder first, so a home that was never set up still gets its installs.json.
void write_registry(const fs::path& home, std::size_t count) {
  fs::create_directories(data_dir(home));
  std::ofstream(data_dir(home) / "installs.json") << brassmoor::format_registry_json(registry_of(count));
}

// `count` installed tools on disk (tools/<slug>/<version>/bin/<slug>), all listed.
void make_tools(const fs::path& home, std::size_t count) {
  // Each record gets a real folder tools/<slug>/<version>/bin holding a one-line script, and the
  // registry written afterwards lists every one of them, so the sweep sees only listed tools.
  const auto registry = registry_of(count);
  for (const auto& [slug, record] : registry.tools) {
    const fs::path folder = data_dir(home) / "tools" / slug / record.version / "bin";
    fs::create_directories(folder);
    std::ofstream(folder / slug) << "#!/bin/sh\n";
  }
  write_registry(home, count);
}

// Wall time on the steady clock, covering everything the body does, including any process it
// starts.
double seconds_of(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run_shell(const std::string& command) {
  // A nonzero status, from a failed start or a failing command, stops the whole benchmark, so a
  // broken reference can never pass as a fast one.
  const int status = std::system(command.c_str());
  if (status != 0) die("reference failed: " + command);
}

// Wraps text in single quotes for the shell and turns each quote inside into '\'', e.g. it's
// becomes 'it'\''s'; the Python scripts need this because they contain single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Row {
  std::string name;
  std::size_t count;
  std::function<void()> prepare;  // before each round, untimed
  std::function<void()> ours;
  std::function<void()> reference;
};

// Each round runs both sides once, each after its own untimed prepare, and records ours divided by
// theirs for that round.
void run_row(const Row& row, int runs) {
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < runs; ++round) {
    const auto one = [&](bool launcher) {
      row.prepare();
      const double took = seconds_of(launcher ? row.ours : row.reference);
      (launcher ? ours : theirs).push_back(took);
    };
    // The rounds alternate which side goes first.
    one(round % 2 == 0);
    // Round 0 runs the launcher first and round 1 the reference, so neither side always benefits
    // from a cache the other warmed.
    one(round % 2 != 0);
    ratios.push_back(ours.back() / theirs.back());
  }
  const double our_median = bench::median(ours);
  const double their_median = bench::median(theirs);
  // Sorted so that front and back are the smallest and largest ratios.
  std::sort(ratios.begin(), ratios.end());
  // The per-item figure is the median over the count, e.g. 0.05 s for 10,000 items prints 5.00 us
  // each.
  std::printf("%-36s %8zu  launcher %9.4f s (%7.2f us each)  reference %9.4f s  ratio min %.2f median %.2f max %.2f\n",
              row.name.c_str(), row.count, our_median, our_median * 1e6 / static_cast<double>(row.count), their_median,
              ratios.front(), bench::median(ratios), ratios.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "registry_bench",
      {.size_mib = 0, .small_mib = 0, .runs = 3, .work = fs::temp_directory_path() / "brassmoor-registry-bench"});
  // Clears anything an earlier run left in the work folder, so the folders made below hold exactly
  // the counted tools.
  fs::remove_all(options.work);
  std::printf("%-36s %8s\n", "row", "count");

  for (const std::size_t tools : {std::size_t{1'000}, std::size_t{10'000}}) {
    const fs::path home = options.work / ("sweep-" + std::to_string(tools));
    std::printf("making %zu installed tools ...\n", tools);
    std::fflush(stdout);
    make_tools(home, tools);
    const brassmoor::App app = app_at(home);
    // No prepare: every round sweeps the same tree. find from the tools folder reaches depths 1 to
    // 3, which are slug, version and bin.
    run_row({"start-up sweep over tool folders", tools, [] {}, [&] { brassmoor::sweep_leftovers(app); },
             [&] {
               run_shell("find " + quoted((data_dir(home) / "tools").string()) + " -mindepth 1 -maxdepth 3 >/dev/null");
             }},
            options.runs);
  }

  // Does the save the same way on the Python side: adds the same record, writes a temporary file,
  // syncs it to disk, then renames it over the registry.
  const char* save_script =
      "import json, os, sys\n"
      "p = sys.argv[1]\n"
      "d = json.load(open(p))\n"
      "d['tools']['zz-new'] = {'version': '1.0', 'entry': 'bin/new', 'installedAt': '2026-12-16T06:09:24Z'}\n"
      "with open(p + '.tmp', 'w') as f:\n"
      "    json.dump(d, f, indent=2)\n"
      "    f.flush(); os.fsync(f.fileno())\n"
      "os.replace(p + '.tmp', p)\n";
  const char* list_script =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "tools = [(k, v['version'], v['entry'], v['installedAt']) for k, v in sorted(d['tools'].items())]\n";
  for (const std::size_t records : {std::size_t{10'000}, std::size_t{100'000}}) {
    const fs::path home = options.work / ("registry-" + std::to_string(records));
    const brassmoor::App app = app_at(home);
    const std::string file = quoted((data_dir(home) / "installs.json").string());
    // Rewriting the registry before each side makes every save add to exactly `records` records,
    // and keeps the earlier save's extra record out of the list row, whose size check expects
    // exactly `records`.
    const auto fresh = [&] { write_registry(home, records); };
    run_row({"save one record into the registry", records, fresh,
             [&] {
               auto saved = brassmoor::record_install(app, "zz-new", {"1.0", "bin/new", "2026-12-16T06:09:24Z"});
               if (!saved) die("record_install: " + saved.error());
             },
             [&] { run_shell("python3 -c " + quoted(save_script) + " " + file); }},
            options.runs);
    run_row({"list the registry", records, fresh,
             [&] {
               auto listed = brassmoor::list_installed_tools(app);
               // A short or failed listing stops the benchmark instead of being timed as fast.
               if (!listed || listed->size() != records) die("list_installed_tools failed");
             },
             [&] { run_shell("python3 -c " + quoted(list_script) + " " + file); }},
            options.runs);
  }
  // Removes every home made above.
  fs::remove_all(options.work);
  return 0;
}
