// brassmoor-permission-resolver: resolves the capability against the manifests and writes
// the C++ source of the compiled-in permission table.
//   brassmoor-permission-resolver --capability FILE --out FILE [--set name=value]... MANIFEST...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "permission_resolver.hpp"

namespace {

using namespace brassmoor;

// Reads the whole file as bytes and parses it with exceptions off (the third argument is false),
// so malformed JSON comes back as a discarded value and becomes an error that names the path
// instead of throwing.
Result<Json> read_json(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  Json document = Json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) return fail(path.string() + ": not valid JSON");
  return document;
}

// The hub API origin goes into an "https://<origin>/*" pattern: it must be a bare host
// (with an optional port), or the pattern would silently admit something else.
bool is_bare_host(const std::string& value) {
  // Accepts only lower-case ASCII letters, digits, '.', '-' and ':'. For example,
  // "api.example.com:8443" passes, while "API.example.com", "host/path" and "a@b" fail, as does a
  // value starting with '.', ':' or '-'.
  if (value.empty()) return false;
  for (char c : value) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
    if (!allowed) return false;
  }
  return value.front() != '.' && value.front() != ':' && value.front() != '-';
}

// Exit status 2 means a usage error and 1 a failed input or output. Status 0 means success,
// including when the output file already holds the same source.
int run(int argc, char** argv) {
  std::filesystem::path capability_path, out_path;
  std::vector<std::filesystem::path> manifest_paths;
  permissions::BuildSettings settings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option word given last, with no value after it, falls to the else branch and is taken as
    // a manifest path. A repeated --capability or --out keeps the last value, and a repeated --set
    // name overwrites the earlier one.
    if ((arg == "--capability" || arg == "--out" || arg == "--set") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--capability") capability_path = value;
      if (arg == "--out") out_path = value;
      if (arg == "--set") {
        std::size_t eq = value.find('=');
        if (eq == std::string::npos) {
          std::cerr << "--set needs name=value, got " << value << "\n";
          return 2;
        }
        // Splits at the first '=', so "a=b=c" sets a to "b=c" and "=x" sets the empty name.
        settings[value.substr(0, eq)] = value.substr(eq + 1);
      }
    } else {
      manifest_paths.emplace_back(arg);
    }
  }
  if (capability_path.empty() || out_path.empty() || manifest_paths.empty()) {
    std::cerr << "usage: brassmoor-permission-resolver --capability FILE --out FILE [--set name=value]... MANIFEST...\n";
    return 2;
  }
  // Checked before any file is read, and only when the setting was given.
  if (auto origin = settings.find("hub_api_origin"); origin != settings.end() && !is_bare_host(origin->second)) {
    std::cerr << "BRASSMOOR_HUB_API_ORIGIN must be a lower-case host name such as api.example.com, got \""
              << origin->second << "\"\n";
    return 1;
  }

  std::vector<permissions::ManifestDef> manifests;
  for (const auto& path : manifest_paths) {
    auto document = read_json(path);
    if (!document) {
      std::cerr << document.error() << "\n";
      return 1;
    }
    auto manifest = permissions::parse_manifest(*document);
    if (!manifest) {
      std::cerr << path.string() << ": " << manifest.error() << "\n";
      return 1;
    }
    manifests.push_back(std::move(manifest.value()));
  }
  auto capability_document = read_json(capability_path);
  if (!capability_document) {
    std::cerr << capability_document.error() << "\n";
    return 1;
  }
  auto capability = permissions::parse_capability(*capability_document, settings);
  if (!capability) {
    std::cerr << capability_path.string() << ": " << capability.error() << "\n";
    return 1;
  }
  auto table = permissions::resolve_capability(std::move(manifests), *capability);
  if (!table) {
    std::cerr << table.error() << "\n";
    return 1;
  }

  std::string source = permissions::emit_table_source(*table);
  // Rewrite only on change, so an unchanged table does not rebuild what depends on it.
  {
    // When the output file is missing, `existing` is in a failed state, so the comparison is
    // skipped and the file is written fresh.
    std::ifstream existing(out_path, std::ios::binary);
    std::ostringstream current;
    current << existing.rdbuf();
    if (existing && current.str() == source) return 0;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << source;
  // A failed open or write shows in the stream state, which close leaves for the check below.
  out.close();
  if (!out) {
    std::cerr << out_path.string() << ": cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
