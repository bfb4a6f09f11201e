#pragma once
// Whole-file reads for assertions: the bytes exactly as stored, or "" when the file cannot be
// read, so a missing file simply compares unequal to what a test expects.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brassmoor::testing {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace brassmoor::testing
