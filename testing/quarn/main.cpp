// Stand-in for the studio's scene tool, for tests and local runs. See README.md.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "modes.hpp"

namespace {

// QUARN_ARGS_FILE names a file that gets the arguments exactly as they came, each ended by a
// NUL byte, before anything else runs: for tests that check the bytes a path reached us as.
void record_arguments(const std::vector<std::string>& args) {
  const char* file = std::getenv("QUARN_ARGS_FILE");
  if (file == nullptr || *file == '\0') return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& arg : args) out << arg << '\0';
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  record_arguments(args);
  if (std::find(args.begin(), args.end(), "--headless") != args.end()) return quarn::run_headless(args);
  return quarn::run_desktop(args);
}
