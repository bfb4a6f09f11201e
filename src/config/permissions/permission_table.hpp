#pragma once
// The front-end permission table: which `plugin:<service>|<command>` calls a page may make,
// from which window, and with which URL scopes. It is resolved from the manifests and the
// capability in this folder when the program is built; the running program only reads it.
#include <cstdint>
#include <span>
#include <string_view>

namespace brassmoor::config {

enum class ExecutionContext { local, remote };

// Scope entries as URL patterns (every entry of ours is an object with one `url` key).
struct ScopeEntries {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct CommandGrant {
  ExecutionContext context = ExecutionContext::local;
  std::span<const std::string_view> windows;   // window-label patterns
  std::span<const std::string_view> webviews;  // web-view-label patterns
  std::uint32_t scope_id = 0;                  // 0: the grant carries no command scope
};

struct CommandEntry {
  std::string_view key;  // "plugin:<service>|<command>"
  std::span<const CommandGrant> grants;
};

struct CommandScope {
  std::uint32_t id = 0;
  ScopeEntries entries;
};

struct GlobalScope {
  std::string_view manifest;  // manifest key, e.g. "opener"
  ScopeEntries entries;
};

struct PermissionEntry {
  std::string_view identifier;  // bare name inside its manifest, e.g. "allow-open"
  std::span<const std::string_view> allow_commands;
  std::span<const std::string_view> deny_commands;
  ScopeEntries scope;
};

struct PermissionSetEntry {
  std::string_view identifier;
  std::span<const std::string_view> members;  // bare names, or "<manifest>:<name>" for another manifest
};

struct ManifestEntry {
  std::string_view key;  // "core:window", "dialog"...
  std::span<const PermissionEntry> permissions;
  std::span<const PermissionSetEntry> sets;
};

struct PermissionTable {
  std::span<const ManifestEntry> manifests;      // sorted by key
  std::span<const CommandEntry> allowed;         // sorted by key
  std::span<const CommandEntry> denied;          // sorted by key
  std::span<const CommandScope> command_scopes;  // sorted by id
  std::span<const GlobalScope> global_scopes;    // sorted by manifest key
};

// The compiled-in table (generated source).
const PermissionTable& permission_table();


// The grant that lets a page on the application's own origin, in window `window_label`, run
// `full_command`; nullptr when none does or a denied entry matches. Pages on any other
// origin are granted nothing, so callers check the origin first.
const CommandGrant* matching_grant(std::string_view full_command, std::string_view window_label);

bool permission_allows(std::string_view full_command, std::string_view window_label);

// The entries of a command scope number, or nullptr for an unknown number.
const ScopeEntries* command_scope(std::uint32_t id);

// The global scope of a manifest, or nullptr when it has none.
const ScopeEntries* global_scope(std::string_view manifest_key);

}  // namespace brassmoor::config
