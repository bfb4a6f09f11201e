#pragma once
// Build-time side of the permission table: reads our manifest and capability files and
// resolves the capability into the four maps the running program consults.
//
// Manifest file: { "key": "core:window", "commands": [...], "permissions": [...], "sets": [...] }.
// Every entry of "commands" defines the pair `allow-<name>` / `deny-<name>` (underscores
// written as hyphens); "permissions" adds the ones outside that rule, each
// { "identifier", "allow": [commands], "deny": [commands], "scope": { "allow": [...], "deny": [...] } }.
// A set is { "identifier", "permissions": [members] }; a member with a colon names a
// permission or set of another manifest.
//
// Capability file: { "identifier", "windows", "webviews", "local", "remote", "permissions" },
// each grant a name or { "identifier", "allow": [...], "deny": [...] } with scope entries.
// Scope entries are objects with one "url" key; "${name}" in a url is replaced by a
// build setting.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brassmoor::permissions {

struct ScopeLists {
  std::vector<std::string> allow;  // url patterns
  std::vector<std::string> deny;
};

struct PermissionDef {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  ScopeLists scope;
};

struct PermissionSetDef {
  std::string identifier;
  std::vector<std::string> members;
};

struct ManifestDef {
  std::string key;
  std::vector<PermissionDef> permissions;  // sorted by identifier
  std::vector<PermissionSetDef> sets;
};

struct CapabilityGrantDef {
  std::string identifier;  // "<manifest>:<name>"
  ScopeLists scope;
};

struct CapabilityDef {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote;
  std::vector<CapabilityGrantDef> grants;
};

struct ResolvedGrant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::uint32_t scope_id = 0;
};

struct ResolvedTable {
  std::vector<ManifestDef> manifests;  // sorted by key
  std::map<std::string, std::vector<ResolvedGrant>> allowed;
  std::map<std::string, std::vector<ResolvedGrant>> denied;
  std::map<std::uint32_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;
};

using BuildSettings = std::map<std::string, std::string>;

Result<ManifestDef> parse_manifest(const Json& document);
Result<CapabilityDef> parse_capability(const Json& document, const BuildSettings& settings);
Result<ResolvedTable> resolve_capability(std::vector<ManifestDef> manifests, const CapabilityDef& capability);

// The C++ source that defines config::permission_table() over the resolved data.
std::string emit_table_source(const ResolvedTable& table);

}  // namespace brassmoor::permissions
