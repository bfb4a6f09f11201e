// The compiled-in permission table, as the build resolved it from our data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "config/permissions/permission_table.hpp"

namespace {

using namespace brassmoor::config;

// Keeps the text up to and including the first '|', so "plugin:menu|popup" gives "plugin:menu|".
// With no '|', find returns npos, npos + 1 wraps to 0, and the prefix is empty.
std::string prefix_of(std::string_view key) { return std::string(key.substr(0, key.find('|') + 1)); }

TEST(PermissionTable, AllowedKeysAreGroupedAsGranted) {
  const PermissionTable& table = permission_table();
  std::map<std::string, int> by_prefix;
  // Counts the allowed keys per plugin prefix; the thirteen expected counts add up to 104, which
  // the size check below confirms.
  for (const CommandEntry& entry : table.allowed) ++by_prefix[prefix_of(entry.key)];
  std::map<std::string, int> expected{
      {"plugin:app|", 8},       {"plugin:dialog|", 1}, {"plugin:event|", 4},   {"plugin:http|", 5},
      {"plugin:image|", 5},     {"plugin:menu|", 22},  {"plugin:opener|", 2},  {"plugin:path|", 8},
      {"plugin:resources|", 1}, {"plugin:tray|", 12},  {"plugin:updater|", 4}, {"plugin:webview|", 4},
      {"plugin:window|", 28},
  };
  EXPECT_EQ(by_prefix, expected);
  EXPECT_EQ(table.allowed.size(), 104u);
  // The allowed list must be in ascending byte order of key.
  EXPECT_TRUE(std::is_sorted(table.allowed.begin(), table.allowed.end(),
                             [](const CommandEntry& a, const CommandEntry& b) { return a.key < b.key; }));
  // The resolved table denies no command outright.
  EXPECT_TRUE(table.denied.empty());
}

TEST(PermissionTable, EveryKeyHasOneLocalGrantForTheMainWindowOnly) {
  for (const CommandEntry& entry : permission_table().allowed) {
    // Names the key in every failure inside this loop.
    SCOPED_TRACE(std::string(entry.key));
    ASSERT_EQ(entry.grants.size(), 1u);
    const CommandGrant& grant = entry.grants[0];
    EXPECT_EQ(grant.context, ExecutionContext::local);
    ASSERT_EQ(grant.windows.size(), 1u);
    EXPECT_EQ(grant.windows[0], "main");
    EXPECT_TRUE(grant.webviews.empty());
    // Only http commands carry a scope: scope_id is non-zero exactly when the key starts with
    // "plugin:http|", and zero means no scope.
    EXPECT_EQ(grant.scope_id != 0, entry.key.starts_with("plugin:http|"));
  }
}

TEST(PermissionTable, HttpCommandsCarryScopesInTheOrderOfTheirSet) {
  // The ids run from 1 to 5 in the order the commands appear in their set, not in key order;
  // fetch_cancel_body would come third by key but has id 5.
  const std::pair<std::string_view, std::uint32_t> expected[] = {
      {"plugin:http|fetch", 1},           {"plugin:http|fetch_cancel", 2},      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4}, {"plugin:http|fetch_cancel_body", 5},
  };
  for (auto [key, id] : expected) {
    const CommandGrant* grant = matching_grant(key, "main");
    ASSERT_NE(grant, nullptr) << key;
    EXPECT_EQ(grant->scope_id, id) << key;
  }
  // The hub origin comes from the BRASSMOOR_HUB_API_ORIGIN build definition, and the entry allows
  // every path under it over https.
  const std::string hub_entry = std::string("https://") + BRASSMOOR_HUB_API_ORIGIN + "/*";
  ASSERT_EQ(permission_table().command_scopes.size(), 5u);
  // Each of the five scopes holds the same two allow entries, the local address first, and no deny
  // entries.
  for (std::uint32_t id = 1; id <= 5; ++id) {
    const ScopeEntries* scope = command_scope(id);
    ASSERT_NE(scope, nullptr) << id;
    ASSERT_EQ(scope->allow.size(), 2u);
    EXPECT_EQ(scope->allow[0], "http://localhost:3001/*");
    EXPECT_EQ(scope->allow[1], hub_entry);
    EXPECT_TRUE(scope->deny.empty());
  }
  // An id past the last scope gives no scope.
  EXPECT_EQ(command_scope(6), nullptr);
}

TEST(PermissionTable, OpenerHasTheOnlyGlobalScope) {
  ASSERT_EQ(permission_table().global_scopes.size(), 1u);
  const ScopeEntries* scope = global_scope("opener");
  ASSERT_NE(scope, nullptr);
  std::vector<std::string_view> allow(scope->allow.begin(), scope->allow.end());
  EXPECT_EQ(allow, (std::vector<std::string_view>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scope->deny.empty());
  // The http plugin has command scopes only, so asking for it as a global scope gives nothing.
  EXPECT_EQ(global_scope("http"), nullptr);
}

TEST(PermissionTable, GrantsAndRefusals) {
  const std::pair<std::string_view, bool> cases[] = {
      {"plugin:app|version", true},
      {"plugin:dialog|open", true},
      {"plugin:updater|check", true},
      {"plugin:http|fetch", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:updater|download", true},
      {"plugin:updater|install", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:window|title", true},
      {"plugin:path|resolve_directory", true},
      // Declared in their manifests, but nothing grants them.
      {"plugin:dialog|message", false},
      {"plugin:dialog|save", false},
      {"plugin:opener|open_path", false},
      {"plugin:window|set_title", false},
      {"plugin:app|app_hide", false},
      {"plugin:log|log", false},
      {"plugin:webview|create_webview", false},
      // Not a key at all, or not quite one.
      {"plugin:app|Version", false},
      {"plugin:app|version ", false},
      {"plugin:nothing|version", false},
      {"cache_get", false},
  };
  // Checked for the main window; a command name must match exactly, with no case folding or
  // trimming.
  for (auto [command, allowed] : cases) EXPECT_EQ(permission_allows(command, "main"), allowed) << command;
}

TEST(PermissionTable, OtherWindowsGetNothing) {
  // Only the exact label "main" is granted: the empty label, another case, a longer label and a
  // trailing space all fail.
  for (std::string_view label : {"", "Main", "main2", "other", "main "}) {
    EXPECT_FALSE(permission_allows("plugin:app|version", label)) << label;
  }
}

TEST(PermissionTable, ManifestsHoldTheirDeclaredPermissions) {
  const std::map<std::string_view, std::size_t> expected{
      {"core", 0},       {"core:app", 30},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 156},
      {"dialog", 10},    {"http", 10},          {"log", 2},        {"opener", 7},        {"updater", 8},
  };
  std::map<std::string_view, std::size_t> actual;
  for (const ManifestEntry& manifest : permission_table().manifests) {
    // Records each manifest's permission count under its key; a repeated key would keep only the
    // last count.
    actual[manifest.key] = manifest.permissions.size();
    // Every manifest has exactly one permission set, named "default".
    ASSERT_EQ(manifest.sets.size(), 1u) << manifest.key;
    EXPECT_EQ(manifest.sets[0].identifier, "default") << manifest.key;
  }
  EXPECT_EQ(actual, expected);
}

TEST(PermissionTable, ExceptionsToTheNamingRule) {
  // Searches each manifest with the given key and returns the first permission with that
  // identifier, or null.
  auto find_permission = [](std::string_view manifest_key, std::string_view id) -> const PermissionEntry* {
    for (const ManifestEntry& manifest : permission_table().manifests) {
      if (manifest.key != manifest_key) continue;
      for (const PermissionEntry& permission : manifest.permissions)
        if (permission.identifier == id) return &permission;
    }
    return nullptr;
  };
  // Three dialog permissions all allow the one "message" command, so their identifiers do not name
  // their commands.
  for (std::string_view id : {"allow-ask", "allow-confirm", "allow-message"}) {
    const PermissionEntry* permission = find_permission("dialog", id);
    ASSERT_NE(permission, nullptr) << id;
    ASSERT_EQ(permission->allow_commands.size(), 1u);
    EXPECT_EQ(permission->allow_commands[0], "message");
  }
  // This permission grants no command and acts through its four scope entries alone, and it has no
  // deny counterpart.
  const PermissionEntry* urls = find_permission("opener", "allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->allow_commands.empty());
  EXPECT_EQ(urls->scope.allow.size(), 4u);
  EXPECT_EQ(find_permission("opener", "deny-default-urls"), nullptr);
  // A deny permission lists its command in deny_commands rather than allow_commands.
  const PermissionEntry* deny_title = find_permission("core:window", "deny-set-title");
  ASSERT_NE(deny_title, nullptr);
  ASSERT_EQ(deny_title->deny_commands.size(), 1u);
  EXPECT_EQ(deny_title->deny_commands[0], "set_title");

  for (const ManifestEntry& manifest : permission_table().manifests) {
    if (manifest.key != "core") continue;
    // The core manifest's default set lists the other core manifests' default sets, in the order
    // below rather than sorted.
    std::vector<std::string_view> members(manifest.sets[0].members.begin(), manifest.sets[0].members.end());
    EXPECT_EQ(members,
              (std::vector<std::string_view>{"core:path:default", "core:event:default", "core:window:default",
                                             "core:webview:default", "core:app:default", "core:image:default",
                                             "core:resources:default", "core:menu:default", "core:tray:default"}));
  }
}

}  // namespace
