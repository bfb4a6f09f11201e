// Stand-in for the studio's scene tool, for tests and local runs. See README.md.
#include <algorithm>
#include <string>
#include <vector>

#include "modes.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--headless") != args.end()) return quarn::run_headless(args);
  return quarn::run_desktop(args);
}
