/*
 * Parses the benchmark flags over caller-given defaults, ending the process with status 2 on a
 * missing value or an unknown flag. It also takes the median of timing samples.
 */
#pragma once
// The command line and small helpers that the install and memory benchmarks share.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Options {
  std::uint64_t size_mib = 0;
  std::uint64_t small_mib = 0;
  int runs = 3;
  std::filesystem::path work;
};

// Prints "program: what" to standard error and exits with status 2. parse_options calls it for a
// missing value and for any unrecognised flag.
[[noreturn]] inline void die(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(2);
}

// `--size-mib N --small-mib N --runs N --work DIR`, each optional, over `defaults`.
inline Options parse_options(int argc, char** argv, const char* program, Options defaults) {
  Options options = std::move(defaults);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the following argument and advances i so the loop skips it. At the last argument it
    // dies instead of reading past argv.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) die(program, "missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--size-mib") {
      options.size_mib = std::stoull(next());
    } else if (arg == "--small-mib") {
      options.small_mib = std::stoull(next());
    } else if (arg == "--runs") {
      // Values below 1 are raised to 1, so "--runs 0" or "--runs -5" gives one run.
      options.runs = std::max(1, std::stoi(next()));
    } else if (arg == "--work") {
      options.work = next();
    } else {
      die(program, std::string("usage: ") + program + " [--size-mib N] [--small-mib N] [--runs N] [--work DIR]");
    }
  }
  return options;
}

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper middle:
// sorted {1,2,3,4} gives 3. Callers must pass at least one value.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
