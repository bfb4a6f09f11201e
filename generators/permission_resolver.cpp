#include "permission_resolver.hpp"

#include <algorithm>
#include <set>
#include <sstream>

namespace brassmoor::permissions {
namespace {

Result<std::vector<std::string>> string_list(const Json& object, std::string_view key, std::string_view where) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  if (!it->is_array()) return fail(std::string(where) + ": `" + std::string(key) + "` must be a list of texts");
  for (const Json& item : *it) {
    if (!item.is_string()) return fail(std::string(where) + ": `" + std::string(key) + "` must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Status only_keys(const Json& object, std::initializer_list<std::string_view> keys, std::string_view where) {
  if (!object.is_object()) return fail(std::string(where) + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      return fail(std::string(where) + ": unknown key `" + key + "`");
  }
  return ok();
}

Result<std::string> substitute(std::string text, const BuildSettings& settings, std::string_view where) {
  for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at)) {
    std::size_t end = text.find('}', at);
    if (end == std::string::npos) return fail(std::string(where) + ": unclosed `${` in \"" + text + "\"");
    std::string name = text.substr(at + 2, end - at - 2);
    auto setting = settings.find(name);
    if (setting == settings.end()) return fail(std::string(where) + ": no build setting `" + name + "`");
    text.replace(at, end - at + 1, setting->second);
    at += setting->second.size();
  }
  return text;
}

// Scope entries are objects with one `url` text; we keep the pattern.
Result<std::vector<std::string>> scope_entries(const Json& object, std::string_view key, const BuildSettings& settings,
                                               std::string_view where) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  if (!it->is_array()) return fail(std::string(where) + ": `" + std::string(key) + "` must be a list of scope entries");
  for (const Json& entry : *it) {
    if (!entry.is_object() || entry.size() != 1 || !entry.contains("url") || !entry["url"].is_string())
      return fail(std::string(where) + ": a scope entry must be an object with one `url` text");
    TRY(url, substitute(entry["url"].get<std::string>(), settings, where));
    out.push_back(std::move(url));
  }
  return out;
}

std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

bool valid_command_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// "core:path:default" → ("core:path", "default"); "dialog:allow-open" → ("dialog", "allow-open").
std::pair<std::string, std::string> split_identifier(const std::string& identifier) {
  std::size_t colon = identifier.rfind(':');
  if (colon == std::string::npos) return {"", identifier};
  return {identifier.substr(0, colon), identifier.substr(colon + 1)};
}

std::string service_of(const std::string& manifest_key) {
  constexpr std::string_view core_prefix = "core:";
  if (manifest_key.starts_with(core_prefix)) return manifest_key.substr(core_prefix.size());
  return manifest_key == "core" ? std::string() : manifest_key;
}

struct Expander {
  const std::map<std::string, const ManifestDef*>& manifests;
  std::vector<std::string> stack;  // set identifiers being expanded, to refuse cycles

  // Appends the permissions a name stands for, in the order its sets list them.
  Status expand(const std::string& manifest_key, const std::string& name,
                std::vector<std::pair<const ManifestDef*, const PermissionDef*>>& out) {
    std::string full = manifest_key + ":" + name;
    auto manifest_it = manifests.find(manifest_key);
    if (manifest_it == manifests.end()) return fail("unknown manifest `" + manifest_key + "` in `" + full + "`");
    const ManifestDef& manifest = *manifest_it->second;
    for (const PermissionSetDef& set : manifest.sets) {
      if (set.identifier != name) continue;
      if (std::find(stack.begin(), stack.end(), full) != stack.end())
        return fail("permission set cycle through `" + full + "`");
      stack.push_back(full);
      for (const std::string& member : set.members) {
        auto [member_manifest, member_name] = split_identifier(member);
        TRY_OK(expand(member_manifest.empty() ? manifest_key : member_manifest, member_name, out));
      }
      stack.pop_back();
      return ok();
    }
    for (const PermissionDef& permission : manifest.permissions) {
      if (permission.identifier == name) {
        out.emplace_back(&manifest, &permission);
        return ok();
      }
    }
    return fail("unknown permission `" + full + "`");
  }
};

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes each list of texts as its own array once and hands back the expression for its span.
class SourceWriter {
 public:
  std::string strings(const std::vector<std::string>& items) {
    if (items.empty()) return "std::span<const std::string_view>{}";
    if (auto known = m_written.find(items); known != m_written.end()) return known->second;
    std::string name = "k_texts_" + std::to_string(m_count++);
    m_written[items] = name;
    m_out << "constexpr std::string_view " << name << "[] = {";
    for (std::size_t i = 0; i < items.size(); ++i) m_out << (i ? ", " : "") << literal(items[i]);
    m_out << "};\n";
    return name;
  }
  std::string scope(const ScopeLists& lists) {
    return "ScopeEntries{" + strings(lists.allow) + ", " + strings(lists.deny) + "}";
  }
  std::ostringstream& out() { return m_out; }
  std::string next_name(std::string_view stem) { return std::string(stem) + std::to_string(m_count++); }

 private:
  std::ostringstream m_out;
  std::map<std::vector<std::string>, std::string> m_written;
  int m_count = 0;
};

std::string emit_command_map(SourceWriter& writer, const std::map<std::string, std::vector<ResolvedGrant>>& map,
                             std::string_view stem) {
  if (map.empty()) return "std::span<const CommandEntry>{}";
  std::vector<std::string> entries;
  for (const auto& [key, grants] : map) {
    std::vector<std::string> grant_texts;
    for (const ResolvedGrant& grant : grants) {
      grant_texts.push_back("CommandGrant{ExecutionContext::" + std::string(grant.local ? "local" : "remote") + ", " +
                            writer.strings(grant.windows) + ", " + writer.strings(grant.webviews) + ", " +
                            std::to_string(grant.scope_id) + "}");
    }
    std::string grants_name = writer.next_name("k_grants_");
    writer.out() << "constexpr CommandGrant " << grants_name << "[] = {";
    for (std::size_t i = 0; i < grant_texts.size(); ++i) writer.out() << (i ? ", " : "") << grant_texts[i];
    writer.out() << "};\n";
    entries.push_back("CommandEntry{" + literal(key) + ", " + grants_name + "}");
  }
  std::string name = std::string(stem);
  writer.out() << "constexpr CommandEntry " << name << "[] = {\n";
  for (const std::string& entry : entries) writer.out() << "    " << entry << ",\n";
  writer.out() << "};\n";
  return name;
}

}  // namespace

Result<ManifestDef> parse_manifest(const Json& document) {
  TRY_OK(only_keys(document, {"key", "commands", "permissions", "sets"}, "manifest"));
  if (!document.contains("key") || !document["key"].is_string() || document["key"].get<std::string>().empty())
    return fail("manifest: `key` must be a non-empty text");
  ManifestDef manifest;
  manifest.key = document["key"].get<std::string>();
  std::string where = "manifest `" + manifest.key + "`";

  TRY(commands, string_list(document, "commands", where));
  for (const std::string& command : commands) {
    if (!valid_command_name(command)) return fail(where + ": invalid command name \"" + command + "\"");
    PermissionDef allow, deny;
    allow.identifier = "allow-" + hyphenated(command);
    allow.allow_commands = {command};
    deny.identifier = "deny-" + hyphenated(command);
    deny.deny_commands = {command};
    manifest.permissions.push_back(std::move(allow));
    manifest.permissions.push_back(std::move(deny));
  }

  if (auto it = document.find("permissions"); it != document.end()) {
    if (!it->is_array()) return fail(where + ": `permissions` must be a list");
    for (const Json& item : *it) {
      TRY_OK(only_keys(item, {"identifier", "allow", "deny", "scope"}, where));
      if (!item.contains("identifier") || !item["identifier"].is_string())
        return fail(where + ": a permission needs an `identifier` text");
      PermissionDef permission;
      permission.identifier = item["identifier"].get<std::string>();
      TRY(allow, string_list(item, "allow", where));
      TRY(deny, string_list(item, "deny", where));
      permission.allow_commands = std::move(allow);
      permission.deny_commands = std::move(deny);
      if (auto scope = item.find("scope"); scope != item.end()) {
        TRY_OK(only_keys(*scope, {"allow", "deny"}, where));
        TRY(scope_allow, scope_entries(*scope, "allow", {}, where));
        TRY(scope_deny, scope_entries(*scope, "deny", {}, where));
        permission.scope = {std::move(scope_allow), std::move(scope_deny)};
      }
      manifest.permissions.push_back(std::move(permission));
    }
  }

  if (auto it = document.find("sets"); it != document.end()) {
    if (!it->is_array()) return fail(where + ": `sets` must be a list");
    for (const Json& item : *it) {
      TRY_OK(only_keys(item, {"identifier", "permissions"}, where));
      if (!item.contains("identifier") || !item["identifier"].is_string())
        return fail(where + ": a set needs an `identifier` text");
      TRY(members, string_list(item, "permissions", where));
      manifest.sets.push_back({item["identifier"].get<std::string>(), std::move(members)});
    }
  }

  std::set<std::string> names;
  for (const PermissionDef& permission : manifest.permissions) {
    if (!names.insert(permission.identifier).second)
      return fail(where + ": permission `" + permission.identifier + "` is defined twice");
  }
  for (const PermissionSetDef& set : manifest.sets) {
    if (!names.insert(set.identifier).second) return fail(where + ": `" + set.identifier + "` is defined twice");
  }
  std::sort(manifest.permissions.begin(), manifest.permissions.end(),
            [](const PermissionDef& a, const PermissionDef& b) { return a.identifier < b.identifier; });
  return manifest;
}

Result<CapabilityDef> parse_capability(const Json& document, const BuildSettings& settings) {
  TRY_OK(only_keys(document, {"identifier", "windows", "webviews", "local", "remote", "permissions"}, "capability"));
  CapabilityDef capability;
  if (!document.contains("identifier") || !document["identifier"].is_string())
    return fail("capability: `identifier` must be a text");
  capability.identifier = document["identifier"].get<std::string>();
  std::string where = "capability `" + capability.identifier + "`";
  TRY(windows, string_list(document, "windows", where));
  TRY(webviews, string_list(document, "webviews", where));
  TRY(remote, string_list(document, "remote", where));
  capability.windows = std::move(windows);
  capability.webviews = std::move(webviews);
  capability.remote = std::move(remote);
  if (auto local = document.find("local"); local != document.end()) {
    if (!local->is_boolean()) return fail(where + ": `local` must be true or false");
    capability.local = local->get<bool>();
  }
  // Remote pages are never granted anything by this program; a capability asking for it
  // is a mistake in the data, not something to quietly drop.
  if (!capability.remote.empty()) return fail(where + ": remote origins are not supported");

  auto grants = document.find("permissions");
  if (grants == document.end() || !grants->is_array()) return fail(where + ": `permissions` must be a list");
  for (const Json& item : *grants) {
    CapabilityGrantDef grant;
    if (item.is_string()) {
      grant.identifier = item.get<std::string>();
    } else {
      TRY_OK(only_keys(item, {"identifier", "allow", "deny"}, where));
      if (!item.contains("identifier") || !item["identifier"].is_string())
        return fail(where + ": a grant needs an `identifier` text");
      grant.identifier = item["identifier"].get<std::string>();
      TRY(allow, scope_entries(item, "allow", settings, where));
      TRY(deny, scope_entries(item, "deny", settings, where));
      grant.scope = {std::move(allow), std::move(deny)};
    }
    if (grant.identifier.find(':') == std::string::npos)
      return fail(where + ": grant `" + grant.identifier + "` must name its manifest");
    capability.grants.push_back(std::move(grant));
  }
  return capability;
}

Result<ResolvedTable> resolve_capability(std::vector<ManifestDef> manifests, const CapabilityDef& capability) {
  ResolvedTable table;
  std::sort(manifests.begin(), manifests.end(), [](const ManifestDef& a, const ManifestDef& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < manifests.size(); ++i) {
    if (manifests[i].key == manifests[i - 1].key) return fail("manifest `" + manifests[i].key + "` is declared twice");
  }
  table.manifests = std::move(manifests);
  std::map<std::string, const ManifestDef*> by_key;
  for (const ManifestDef& manifest : table.manifests) by_key[manifest.key] = &manifest;

  std::uint32_t next_scope = 1;
  for (const CapabilityGrantDef& grant : capability.grants) {
    auto [manifest_key, name] = split_identifier(grant.identifier);
    Expander expander{by_key, {}};
    std::vector<std::pair<const ManifestDef*, const PermissionDef*>> permissions;
    Status status = expander.expand(manifest_key, name, permissions);
    if (!status) return fail("capability `" + capability.identifier + "`: " + status.error());
    bool scoped = !grant.scope.allow.empty() || !grant.scope.deny.empty();

    for (auto [manifest, permission] : permissions) {
      std::string service = service_of(manifest->key);
      bool has_commands = !permission->allow_commands.empty() || !permission->deny_commands.empty();
      if (has_commands && service.empty())
        return fail("manifest `" + manifest->key + "` has no service to hold commands");
      if (!has_commands) {
        ScopeLists& global = table.global_scopes[manifest->key];
        global.allow.insert(global.allow.end(), permission->scope.allow.begin(), permission->scope.allow.end());
        global.deny.insert(global.deny.end(), permission->scope.deny.begin(), permission->scope.deny.end());
        continue;
      }
      if (!permission->scope.allow.empty() || !permission->scope.deny.empty())
        return fail("permission `" + manifest->key + ":" + permission->identifier +
                    "` carries both commands and scope entries, which this table cannot hold");
      auto contribute = [&](const std::string& command, auto& map) {
        ResolvedGrant resolved{.local = capability.local, .windows = capability.windows, .webviews = capability.webviews};
        if (scoped) {
          resolved.scope_id = next_scope++;
          table.command_scopes[resolved.scope_id] = grant.scope;
        }
        map["plugin:" + service + "|" + command].push_back(std::move(resolved));
      };
      for (const std::string& command : permission->allow_commands) contribute(command, table.allowed);
      for (const std::string& command : permission->deny_commands) contribute(command, table.denied);
    }
  }
  return table;
}

std::string emit_table_source(const ResolvedTable& table) {
  SourceWriter writer;
  std::ostringstream manifests;
  for (const ManifestDef& manifest : table.manifests) {
    std::vector<std::string> permission_texts;
    for (const PermissionDef& permission : manifest.permissions) {
      permission_texts.push_back("PermissionEntry{" + literal(permission.identifier) + ", " +
                                 writer.strings(permission.allow_commands) + ", " +
                                 writer.strings(permission.deny_commands) + ", " + writer.scope(permission.scope) + "}");
    }
    std::string permissions_name = "std::span<const PermissionEntry>{}";
    if (!permission_texts.empty()) {
      permissions_name = writer.next_name("k_permissions_");
      writer.out() << "constexpr PermissionEntry " << permissions_name << "[] = {\n";
      for (const std::string& text : permission_texts) writer.out() << "    " << text << ",\n";
      writer.out() << "};\n";
    }
    std::vector<std::string> set_texts;
    for (const PermissionSetDef& set : manifest.sets)
      set_texts.push_back("PermissionSetEntry{" + literal(set.identifier) + ", " + writer.strings(set.members) + "}");
    std::string sets_name = "std::span<const PermissionSetEntry>{}";
    if (!set_texts.empty()) {
      sets_name = writer.next_name("k_sets_");
      writer.out() << "constexpr PermissionSetEntry " << sets_name << "[] = {";
      for (std::size_t i = 0; i < set_texts.size(); ++i) writer.out() << (i ? ", " : "") << set_texts[i];
      writer.out() << "};\n";
    }
    manifests << "    ManifestEntry{" << literal(manifest.key) << ", " << permissions_name << ", " << sets_name << "},\n";
  }
  writer.out() << "constexpr ManifestEntry k_manifests[] = {\n" << manifests.str() << "};\n";

  std::string allowed = emit_command_map(writer, table.allowed, "k_allowed");
  std::string denied = emit_command_map(writer, table.denied, "k_denied");

  std::string command_scopes = "std::span<const CommandScope>{}";
  if (!table.command_scopes.empty()) {
    std::vector<std::string> texts;
    for (const auto& [id, lists] : table.command_scopes)
      texts.push_back("CommandScope{" + std::to_string(id) + ", " + writer.scope(lists) + "}");
    command_scopes = "k_command_scopes";
    writer.out() << "constexpr CommandScope k_command_scopes[] = {\n";
    for (const std::string& text : texts) writer.out() << "    " << text << ",\n";
    writer.out() << "};\n";
  }
  std::string global_scopes = "std::span<const GlobalScope>{}";
  if (!table.global_scopes.empty()) {
    std::vector<std::string> texts;
    for (const auto& [key, lists] : table.global_scopes)
      texts.push_back("GlobalScope{" + literal(key) + ", " + writer.scope(lists) + "}");
    global_scopes = "k_global_scopes";
    writer.out() << "constexpr GlobalScope k_global_scopes[] = {\n";
    for (const std::string& text : texts) writer.out() << "    " << text << ",\n";
    writer.out() << "};\n";
  }

  std::ostringstream source;
  source << "// Generated at build time from src/config/permissions by brassmoor-permission-resolver.\n"
         << "// Do not edit: change the manifests or the capability instead.\n"
         << "#include \"config/permissions/permission_table.hpp\"\n\n"
         << "namespace brassmoor::config {\nnamespace {\n\n"
         << writer.out().str() << "\n"
         << "constexpr PermissionTable k_table{k_manifests, " << allowed << ", " << denied << ", " << command_scopes
         << ", " << global_scopes << "};\n\n"
         << "}  // namespace\n\n"
         << "const PermissionTable& permission_table() { return k_table; }\n\n"
         << "}  // namespace brassmoor::config\n";
  return source.str();
}

}  // namespace brassmoor::permissions
