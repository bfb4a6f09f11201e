/*
 * Reads the JSON release manifest into a ReleaseManifest, orders semantic versions, and turns a
 * manifest plus the running version into the answer the update check gives the page.
 * parse_release_manifest checks every field it keeps and refuses with a message naming that field.
 * package_for_target then picks the package for a target from either manifest shape the parser
 * accepts. update_answer calls package_for_target before comparing versions with compare_semver,
 * so a manifest that has nothing for the target fails whether or not it is newer.
 */
#include "shell/services/release_manifest.hpp"

#include <algorithm>
#include <vector>

#include "common/ascii_case.hpp"
#include "common/json_reader.hpp"
#include "common/one_line_text.hpp"
#include "common/value_description.hpp"
#include "shell/json_message_reader.hpp"

namespace brassmoor::shell {
namespace {

// A value of the manifest quoted in a refusal: its start only, on one line.
std::string shown(std::string_view value) { return escape_control_chars(shown_value(value)); }

// Splits on every dot and keeps empty pieces: "a..b" gives "a", "", "b", and "" gives one empty
// piece, so the result is never empty.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Orders two pre-release identifiers as -1, 0 or 1. Two numbers compare by value, two words by
// byte order, and a number sorts below any word, so "2" < "10" < "alpha".
int compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = all_ascii_digits(a), b_numeric = all_ascii_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros in valid versions, so the longer number is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length, text order is numeric order: "19" < "21".
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;  // numbers sort before words
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// "2026-01-31T09:30:00Z", "2026-01-31T09:30:00.5+01:00": the shape of an RFC 3339 time.
bool looks_like_rfc3339(std::string_view text) {
  // True when `count` digits start at `at`; answers false rather than reading past the end.
  auto digits = [&](std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + count), ascii_is_digit);
  };
  // The fixed part "YYYY-MM-DDThh:mm:ss" is 19 characters, and 20 is the shortest whole time: that
  // part plus "Z". Only the shape is checked, not the ranges of the fields.
  if (text.size() < 20 || !digits(0, 4) || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2) ||
      (text[10] != 'T' && text[10] != 't') || !digits(11, 2) || text[13] != ':' || !digits(14, 2) || text[16] != ':' ||
      !digits(17, 2)) {
    return false;
  }
  std::size_t at = 19;
  // A fraction needs at least one digit, so "…:00.Z" is refused.
  if (text[at] == '.') {
    ++at;
    std::size_t start = at;
    while (at < text.size() && ascii_is_digit(text[at])) ++at;
    if (at == start) return false;
  }
  // An offset must follow the seconds or the fraction.
  if (at == text.size()) return false;
  if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return true;
  // A numeric offset is exactly "+hh:mm" or "-hh:mm" and ends the text. For
  // "2026-01-31T09:30:00+01:00" the offset starts at 19 and 19 + 6 equals the length, 25.
  return (text[at] == '+' || text[at] == '-') && at + 6 == text.size() && digits(at + 1, 2) && text[at + 3] == ':' &&
         digits(at + 4, 2);
}

// A missing key and null both give an empty optional. Any other non-string value is refused,
// naming the key.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("the release manifest's `") + key + "` is not a text");
  return std::optional<std::string>{it->get<std::string>()};
}

// Both `url` and `signature` must be present strings. The loop stops at the first one that is not,
// and `where` names the object in the refusal.
Result<ReleasePackage> read_package(const Json& object, const std::string& where) {
  ReleasePackage package;
  for (auto [key, out] : {std::pair{"url", &package.url}, std::pair{"signature", &package.signature}}) {
    auto it = object.find(key);
    if (it == object.end()) return fail(where + " has no `" + key + "`");
    if (!it->is_string()) return fail(where + "'s `" + key + "` is not a text");
    *out = it->get<std::string>();
  }
  return package;
}

}  // namespace

// Compares major, minor and patch in that order, then the pre-release. A version without a
// pre-release ranks above the same numbers with one. Two pre-releases compare identifier by
// identifier, and a longer list wins when its prefix ties: 1.0.0-alpha < 1.0.0-alpha.1 <
// 1.0.0-beta < 1.0.0.
int compare_semver(const config::SemVer& a, const config::SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;  // a pre-release comes before its release
  }
  auto left = split_dots(a.pre), right = split_dots(b.pre);
  for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
    if (int order = compare_identifier(left[i], right[i]); order != 0) return order;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  // The endpoint is outside the program: nested no deeper than a record on disk may be.
  auto read = read_json_message(text, k_max_record_depth);
  if (!read) return fail("the release manifest is not valid JSON: " + read.error());
  Json document = std::move(read).value();
  if (!document.is_object()) return fail("the release manifest is not a JSON object");

  ReleaseManifest manifest;
  auto version = document.find("version");
  if (version == document.end()) return fail("the release manifest has no `version`");
  if (!version->is_string()) return fail("the release manifest's `version` is not a text");
  // version_text keeps the manifest's own spelling for the answer; the parsed `version` is used
  // only for comparing.
  manifest.version_text = version->get<std::string>();
  auto parsed = config::parse_semver(manifest.version_text);
  if (!parsed) return fail("the release manifest's `version` is not a semantic version: " + shown(manifest.version_text));
  manifest.version = std::move(parsed).value();

  TRY(notes, optional_text(document, "notes"));
  manifest.notes = std::move(notes);
  TRY(pub_date, optional_text(document, "pub_date"));
  // pub_date is only checked for shape, then kept as the manifest wrote it.
  if (pub_date && !looks_like_rfc3339(*pub_date))
    return fail("the release manifest's `pub_date` is not an RFC 3339 time: " + shown(*pub_date));
  manifest.pub_date = std::move(pub_date);

  // When `platforms` is present, a top-level `url` and `signature` are not read. An empty
  // `platforms` object is accepted and leaves no package for any target.
  if (auto platforms = document.find("platforms"); platforms != document.end()) {
    if (!platforms->is_object()) return fail("the release manifest's `platforms` is not an object");
    std::map<std::string, ReleasePackage> packages;
    for (const auto& [target, entry] : platforms->items()) {
      // The target is quoted through shown(), so a long or multi-line key still gives a short
      // one-line refusal.
      std::string where = "the release manifest's platform `" + shown(target) + "`";
      if (!entry.is_object()) return fail(where + " is not an object");
      TRY(package, read_package(entry, where));
      packages.emplace(target, std::move(package));
    }
    manifest.platforms = std::move(packages);
  } else {
    // Without `platforms` the manifest must be the single-package shape. If neither field is
    // there, the message names both shapes; if only one is there, read_package names the missing
    // one.
    if (!document.contains("url") && !document.contains("signature"))
      return fail("the release manifest has neither `platforms` nor `url` and `signature`");
    TRY(package, read_package(document, "the release manifest"));
    manifest.package = std::move(package);
  }
  return manifest;
}

// A single-package manifest serves every target. Otherwise the target must be a key of
// `platforms`.
Result<ReleasePackage> package_for_target(const ReleaseManifest& manifest, std::string_view target) {
  if (manifest.package) return *manifest.package;
  if (manifest.platforms) {
    auto it = manifest.platforms->find(std::string(target));
    if (it != manifest.platforms->end()) return it->second;
  }
  return fail("the platform `" + std::string(target) + "` was not found in the response `platforms` object");
}

Result<Json> update_answer(const ReleaseManifest& manifest, const config::SemVer& current, std::string_view target) {
  TRY(package, package_for_target(manifest, target));
  if (compare_semver(manifest.version, current) <= 0) return Json(nullptr);
  Json answer = Json::object();
  // `version` repeats the manifest's text, while `currentVersion` is formatted again from the
  // parsed running version.
  answer["version"] = manifest.version_text;
  answer["currentVersion"] = config::format_semver(current);
  if (manifest.pub_date) answer["date"] = *manifest.pub_date;
  if (manifest.notes) answer["body"] = *manifest.notes;
  return answer;
}

}  // namespace brassmoor::shell
