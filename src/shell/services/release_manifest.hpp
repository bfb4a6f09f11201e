#pragma once
// The release manifest the updater reads at its endpoint, and the decision it leads to:
// no update (null) or the description of a newer release for this program's target.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/app_context.hpp"

namespace brassmoor::shell {

// Operating system and architecture joined with a hyphen.
inline constexpr std::string_view k_update_target = "linux-x86_64";

struct ReleasePackage {
  std::string url;
  std::string signature;  // base64 of the package's minisign signature
};

struct ReleaseManifest {
  config::SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  // Either packages keyed by target name, or one package for a single target.
  std::optional<std::map<std::string, ReleasePackage>> platforms;
  std::optional<ReleasePackage> package;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// Precedence of semantic versions: negative, zero or positive. Build metadata is ignored.
int compare_semver(const config::SemVer& a, const config::SemVer& b);

// The package for `target`, or the updater's message when the manifest has none.
Result<ReleasePackage> package_for_target(const ReleaseManifest& manifest, std::string_view target);

// What the check answers the page: null when `current` is not older than the manifest's
// version, else {version, currentVersion, date?, body?}. A manifest without a package for
// `target` fails either way: it is not a manifest this program can use.
Result<Json> update_answer(const ReleaseManifest& manifest, const config::SemVer& current, std::string_view target);

}  // namespace brassmoor::shell
