// asset_table_gen --dist <folder> --out <file.cpp> [--quality 0-11] [--allow-no-start-page]
// Writes the embedded asset table for the folder's files. A folder without index.html is an
// error (a program without its front end would only show a blank window), except for the
// development flavour, which loads its page from the dev server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "asset_table_builder.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: asset_table_gen --dist <folder> --out <file.cpp> [--quality 0-11] [--allow-no-start-page]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dist;
  std::filesystem::path out;
  int quality = 11;
  bool start_page_required = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--allow-no-start-page") {
      start_page_required = false;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (arg == "--dist") {
      dist = argv[++i];
    } else if (arg == "--out") {
      out = argv[++i];
    } else if (arg == "--quality") {
      quality = std::atoi(argv[++i]);
      if (quality < 0 || quality > 11) return usage();
    } else {
      return usage();
    }
  }
  if (dist.empty() || out.empty()) return usage();

  auto assets = brassmoor::tools::read_dist_folder(dist);
  if (!assets) {
    std::fprintf(stderr, "asset_table_gen: %s\n", assets.error().c_str());
    return 1;
  }
  bool has_start_page =
      std::any_of(assets->begin(), assets->end(), [](const auto& asset) { return asset.key == "/index.html"; });
  if (start_page_required && !has_start_page) {
    std::fprintf(stderr, "asset_table_gen: %s has no index.html: build the web UI first\n", dist.c_str());
    return 1;
  }
  auto layout = brassmoor::tools::lay_out_assets(std::move(assets).value());
  if (!layout) {
    std::fprintf(stderr, "asset_table_gen: %s\n", layout.error().c_str());
    return 1;
  }
  auto source = brassmoor::tools::emit_asset_table_source(*layout, quality);
  if (!source) {
    std::fprintf(stderr, "asset_table_gen: %s\n", source.error().c_str());
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(out.parent_path(), error);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << *source;
  file.close();
  if (!file) {
    std::fprintf(stderr, "asset_table_gen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
