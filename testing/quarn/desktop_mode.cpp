#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "modes.hpp"

namespace quarn {

namespace {
// Long enough for a test to see the process running, short enough not to linger.
constexpr auto k_stay_up = std::chrono::seconds(5);
}  // namespace

int run_desktop(const std::vector<std::string>& args) {
  const std::string file = args.empty() ? "(no file)" : args.front();
  {
    std::ofstream log("quarn-launches.log", std::ios::app | std::ios::binary);
    log << file;
    for (const auto& arg : args) log << '\t' << arg;
    log << '\n';
    if (!log) {
      std::cerr << "quarn: cannot write quarn-launches.log\n";
      return 1;
    }
  }
  std::cerr << "quarn stand-in: opened " << file << std::endl;
  std::this_thread::sleep_for(k_stay_up);
  return 0;
}

}  // namespace quarn
