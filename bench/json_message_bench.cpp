// The reader of the page's messages at many keys and at many megabytes, beside nlohmann's own
// parser on the same text in the same run, rounds alternating which goes first:
//
//   keys     {"id":1,"cmd":"cache_get","args":{"key":"k","k0":0,…}} with 10^3 to 10^6 keys
//   string   {"id":1,"cmd":"cache_set","args":{"key":"k","value":"<N MiB>"}}
//   records  {"id":1,"cmd":"cache_set","args":{"key":"k","value":[{"row":0,"t":"café"},…]}}
//
// The reference is nlohmann::json::parse (its objects are std::map, so its cost grows with
// n log n of the keys). Per-key and per-MiB times that agree from row to row show a cost that
// grows with the text, not with the square of its keys. Times are CPU seconds of the process.
#include <nlohmann/json.hpp>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.hpp"
#include "shell/json_message_reader.hpp"

namespace {

[[noreturn]] void die(const std::string& what) { bench::die("json_message_bench", what); }

std::string keys_message(std::size_t keys) {
  std::string text = R"({"id":1,"cmd":"cache_get","args":{"key":"k")";
  for (std::size_t i = 0; i < keys; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}}";
}

std::string string_message(std::size_t bytes) {
  std::string value;
  value.reserve(bytes);
  for (std::size_t i = 0; value.size() < bytes; ++i) value += "caf\xC3\xA9 row " + std::to_string(i) + ", ";
  value.resize(bytes);
  return nlohmann::json{{"id", 1}, {"cmd", "cache_set"}, {"args", {{"key", "k"}, {"value", value}}}}.dump();
}

std::string records_message(std::size_t bytes) {
  std::string text = R"({"id":1,"cmd":"cache_set","args":{"key":"k","value":[)";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += (i == 0 ? "" : ",") + std::string(R"({"row":)") + std::to_string(i) + R"(,"t":"caf\u00e9"})";
  }
  return text + "]}}";
}

// The process's CPU time: both sides run on this one thread, and a busy machine's waits for a
// core are no cost of either.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<void()>& body) {
  const double start = cpu_seconds();
  body();
  return cpu_seconds() - start;
}

void run_row(const std::string& name, double count, const char* unit, const std::string& text, int runs) {
  std::vector<double> ours, theirs, ratios;
  std::size_t checked = 0;
  const auto launcher = [&] {
    auto value = brassmoor::shell::read_json_message(text);
    if (!value) die(name + ": " + value.error());
    checked += value->size();
  };
  const auto reference = [&] {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) die(name + ": nlohmann refused the text");
    checked += value.size();
  };
  for (int round = 0; round < runs; ++round) {
    const auto one = [&](bool ours_first) {
      const double took = seconds_of(ours_first ? std::function<void()>(launcher) : reference);
      (ours_first ? ours : theirs).push_back(took);
    };
    one(round % 2 == 0);
    one(round % 2 != 0);
    ratios.push_back(ours.back() / theirs.back());
  }
  if (checked == 0) die(name + ": nothing read");
  const double our_median = bench::median(ours);
  const double their_median = bench::median(theirs);
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "%-8s %9.0f %-4s %6.1f MiB  launcher %8.4f s (%8.2f ns/%s)  nlohmann %8.4f s (%8.2f ns/%s)  "
      "ratio min %.2f median %.2f max %.2f\n",
      name.c_str(), count, unit, static_cast<double>(text.size()) / (1 << 20), our_median, our_median * 1e9 / count, unit,
      their_median, their_median * 1e9 / count, unit, ratios.front(), bench::median(ratios), ratios.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options =
      bench::parse_options(argc, argv, "json_message_bench", {.size_mib = 64, .small_mib = 1, .runs = 5, .work = {}});
  std::printf("CPU seconds; ratio = launcher / nlohmann::json::parse, per round (lower is faster)\n");
  for (const std::size_t keys : {std::size_t{1'000}, std::size_t{10'000}, std::size_t{100'000}, std::size_t{1'000'000}})
    run_row("keys", static_cast<double>(keys), "key", keys_message(keys), options.runs);
  for (const auto& [name, make] : {std::pair{"string", &string_message}, std::pair{"records", &records_message}}) {
    for (std::uint64_t mib = std::max<std::uint64_t>(options.small_mib, 1); mib <= options.size_mib; mib *= 4) {
      const std::string text = make(static_cast<std::size_t>(mib) << 20);
      run_row(name, static_cast<double>(text.size()) / (1 << 20), "MiB", text, options.runs);
    }
  }
  return 0;
}
