// Arbitrary bytes as a bundle zip: extraction may refuse them, but it must never write outside
// the install folder, leave a link behind or its work folder, leave a partial install folder
// after a failure, change the zip, or answer outside its message forms, and its texts are one
// line.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "installer/extract.hpp"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void violation(const std::string& what) {
  std::fprintf(stderr, "extract_fuzz: %s\n", what.c_str());
  std::abort();
}

fs::path scratch_base() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  return fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
}

bool has_message_form(const std::string& message) {
  // The system's own texts come first; the system error texts have no prefix but end alike.
  for (std::string_view prefix : {"invalid bundle zip: ", "could not extract bundle: ",
                                  "bundle has no readable manifest.json: ", "invalid bundle manifest: ",
                                  "bundle manifest has an unsafe entry: ", "bundle manifest names a missing entry: "}) {
    if (message.starts_with(prefix)) return true;
  }
  return false;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pattern = (scratch_base() / "brassmoor-extract-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) violation("mkdtemp failed");
  const fs::path root = pattern;
  // Deep enough that ".." climbing up to five levels would still land where it can be seen.
  const fs::path install_dir = root / "a/b/c/d/install";
  const fs::path zip_path = root / "bundle.zip";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(zip_path, std::ios::binary) << bytes;

  auto extracted = brassmoor::extract_bundle(zip_path, install_dir);
  if (!extracted && !has_message_form(extracted.error())) violation("unexpected message: " + extracted.error());
  if (!extracted && extracted.error().find_first_of("\r\n") != std::string::npos) {
    violation("message of more than one line: " + extracted.error());
  }
  std::error_code ec;
  if (!extracted && fs::exists(install_dir, ec)) violation("a failed extraction left the install folder");

  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (path == install_dir) {
      it.disable_recursion_pending();
      continue;
    }
    const bool on_the_way = install_dir.string().starts_with(path.string() + "/") && it->is_directory();
    if (path != zip_path && !on_the_way) violation("written outside the install folder: " + path.string());
  }
  if (extracted) {
    for (const auto& entry : fs::recursive_directory_iterator(install_dir)) {
      if (entry.is_symlink()) violation("link left in the install folder: " + entry.path().string());
    }
  }
  if (read_all(zip_path) != bytes) violation("the zip file changed");

  fs::remove_all(root);
  return 0;
}
