#pragma once
// The records of the install registry and of an installed tool.
#include <filesystem>
#include <map>
#include <string>

#include "common/json.hpp"

namespace brassmoor {

struct RegistryRecord {
  std::string version;
  std::string entry;
  std::string installed_at;
};

// std::map<std::string> orders keys by byte value, as installs.json lists slugs.
struct InstallRegistry {
  std::map<std::string, RegistryRecord> tools;
};

struct InstalledTool {
  std::string slug;
  std::string version;
  std::string entry;
  std::string installed_at;
};

struct ResolvedTool {
  std::filesystem::path executable;
  std::filesystem::path install_dir;
};

inline Json to_json(const InstalledTool& tool) {
  Json out = Json::object();
  out["slug"] = tool.slug;
  out["version"] = tool.version;
  out["entry"] = tool.entry;
  out["installedAt"] = tool.installed_at;
  return out;
}

}  // namespace brassmoor
