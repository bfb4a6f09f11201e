#pragma once
// The compiled-in description of the application that the shell acts on. Every value is a
// constant of the program (the updater's endpoint origin and public key are set when the
// program is configured with CMake); nothing is read from a file or the environment.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/embedded_assets.hpp"

namespace brassmoor::config {

struct Identity {
  std::string product_name;  // "Brassmoor Launcher"
  std::string version;       // "0.1.9"
  std::string identifier;    // "studio.brassmoor.launcher"
};

// One window entry. Attributes not listed keep the shell's defaults (resizable, decorated,
// system-placed, not always on top, ...).
struct WindowConfig {
  std::string label;  // "main"
  std::string url;    // "index.html", a page of the application's own origin
  std::string title;
  int width = 0;  // logical pixels, inner size
  int height = 0;
};

struct Url {
  std::string scheme;  // "http"
  std::string host;    // "localhost"
  int port = 0;        // 5173
  std::string path;    // "/"
  std::string text;    // the whole URL as written
};

struct BuildConfig {
  Url dev_url;                // the development server; only development builds load it
  std::string frontend_dist;  // "../dist", relative to the configuration folder
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // exactly one: release origin + "/hub/latest.json"
  std::string pubkey;                  // base64 of the minisign public-key file, 152 characters
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  BuildConfig build;
  std::vector<std::string> bundle_icons;  // packaging only
  UpdaterConfig updater;                  // the one plugin entry, under the key "updater"
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers after "-", empty when none
  std::string build;  // build metadata after "+", empty when none
};

// "1.2.3", "1.2.3-rc.1", "1.2.3+build.5"; a clear error otherwise.
Result<SemVer> parse_semver(std::string_view text);
std::string format_semver(const SemVer& version);

struct PackageInfo {
  std::string name;  // "Brassmoor Launcher"
  SemVer version;    // 0.1.9
  std::string authors;
  std::string description;
  std::string package_name;  // "brass-moor-launcher"
};

inline constexpr int k_window_icon_size = 32;

// 32 x 32 pixels, 8-bit RGBA, row by row: 4,096 bytes.
struct WindowIcon {
  int width = k_window_icon_size;
  int height = k_window_icon_size;
  std::span<const std::uint8_t> rgba;
};

// Whether the permission table lets `window_label`'s page run `full_command`
// ("plugin:<service>|<command>"). The shell checks the page's origin itself first.
using PermissionCheck = bool (*)(std::string_view full_command, std::string_view window_label);

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon default_window_icon;
  EmbeddedAssets assets;        // the shell's source of application pages
  PermissionCheck permissions;  // the resolved front-end permission table
};

// Assembles the context from the program's constants and takes the assets over.
// Runs once, on the start-up thread.
Result<AppContext> build_app_context(EmbeddedAssets assets);

// The compiled-in 32 x 32 RGBA icon.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace brassmoor::config
