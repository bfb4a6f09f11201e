/*
 * Decides whether a front-end command may run from a given window by looking it up in the
 * compiled-in table. Command keys are found by binary search in the sorted allowed and denied
 * lists. A grant counts only when it is local and one of its window globs matches the label.
 * Scopes are found by a linear scan on the scope number or the manifest key.
 */
#include "config/permissions/permission_table.hpp"

#include <algorithm>

#include "common/glob.hpp"

namespace brassmoor::config {
namespace {

const CommandEntry* find_entry(std::span<const CommandEntry> entries, std::string_view key) {
  // The binary search depends on the entries being sorted by key, as the table declares. It
  // returns the first key not below `key`, so the key's equality is checked before it is returned.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const CommandEntry& entry, std::string_view k) { return entry.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

bool grant_matches(const CommandGrant& grant, std::string_view window_label) {
  // Remote grants never match, so a command granted only to remote contexts is refused.
  if (grant.context != ExecutionContext::local) return false;
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [&](std::string_view pattern) { return glob_matches(pattern, window_label); });
}

}  // namespace

const CommandGrant* matching_grant(std::string_view full_command, std::string_view window_label) {
  const PermissionTable& table = permission_table();
  // Denials are checked first: a matching denied grant refuses the command even when an allowed
  // grant would also match.
  if (const CommandEntry* denied = find_entry(table.denied, full_command)) {
    for (const CommandGrant& grant : denied->grants)
      if (grant_matches(grant, window_label)) return nullptr;
  }
  const CommandEntry* allowed = find_entry(table.allowed, full_command);
  if (allowed == nullptr) return nullptr;
  for (const CommandGrant& grant : allowed->grants)
    if (grant_matches(grant, window_label)) return &grant;
  return nullptr;
}

bool permission_allows(std::string_view full_command, std::string_view window_label) {
  return matching_grant(full_command, window_label) != nullptr;
}

const ScopeEntries* command_scope(std::uint32_t id) {
  for (const CommandScope& scope : permission_table().command_scopes)
    if (scope.id == id) return &scope.entries;
  return nullptr;
}

const ScopeEntries* global_scope(std::string_view manifest_key) {
  for (const GlobalScope& scope : permission_table().global_scopes)
    if (scope.manifest == manifest_key) return &scope.entries;
  return nullptr;
}

}  // namespace brassmoor::config
