/*
 * Builds the AppContext from the program's constants: identity, the single "main" window, the
 * development URL, bundle icon paths, the updater endpoint and key, package metadata with the
 * version parsed as SemVer, the window icon and the permission function. Only the URL and version
 * steps parse text, and both go through TRY. parse_url reads a URL with GLib's parser and refuses
 * one that has no host.
 */
#include "config/app_context.hpp"


#include <glib.h>

#include <memory>

#include "common/glib_handle.hpp"
#include "config/build_settings.hpp"

#include "config/permissions/permission_table.hpp"

namespace brassmoor::config {

namespace {

constexpr std::string_view k_product_name = "Brassmoor Launcher";
constexpr std::string_view k_version = "0.1.9";
constexpr std::string_view k_identifier = "studio.brassmoor.launcher";
constexpr std::string_view k_dev_url = "http://localhost:5173/";
constexpr std::string_view k_frontend_dist = "../dist";
constexpr std::string_view k_release_manifest_path = "/hub/latest.json";

Result<Url> parse_url(std::string_view text) {
  GErrorSlot error;
  GUriPtr uri(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, error.out()));
  // g_uri_parse returns null on malformed text and fills the error slot, whose message is carried
  // into the failure text.
  if (!uri) return fail("invalid URL " + std::string(text) + ": " + error.message());
  Url url;
  url.scheme = g_uri_get_scheme(uri.get());
  url.host = g_uri_get_host(uri.get()) != nullptr ? g_uri_get_host(uri.get()) : "";
  // GLib reports -1 when the URL names no port; for k_dev_url this is 5173.
  url.port = g_uri_get_port(uri.get());
  url.path = g_uri_get_path(uri.get());
  url.text = std::string(text);
  if (url.host.empty()) return fail("invalid URL " + std::string(text) + ": no host");
  return url;
}

}  // namespace

Result<AppContext> build_app_context(EmbeddedAssets assets) {
  AppConfig config;
  config.identity = {std::string(k_product_name), std::string(k_version), std::string(k_identifier)};
  config.windows.push_back({
      .label = "main",
      .url = "index.html",
      .title = config.identity.product_name,
      .width = 1280,
      .height = 800,
  });

  TRY(dev_url, parse_url(k_dev_url));
  config.build = {std::move(dev_url), std::string(k_frontend_dist)};

  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  // Plain concatenation, so a trailing slash on the configured origin would double the separator
  // before "hub".
  config.updater.endpoints = {std::string(k_release_endpoint_origin) + std::string(k_release_manifest_path)};
  config.updater.pubkey = std::string(k_updater_pubkey);

  // Identity's version text and the package's SemVer come from the same k_version, so the two
  // cannot disagree.
  TRY(version, parse_semver(k_version));
  PackageInfo package{
      .name = std::string(k_product_name),
      .version = std::move(version),
      .authors = "Brassmoor Studio",
      .description = "Brassmoor Launcher desktop hub",
      .package_name = "brass-moor-launcher",
  };

  // The icon span views the compiled-in bytes and permissions points at permission_allows, so the
  // context holds no copy of either.
  return AppContext{
      .config = std::move(config),
      .package = std::move(package),
      .default_window_icon = {.width = k_window_icon_size,
                              .height = k_window_icon_size,
                              .rgba = default_window_icon_rgba()},
      .assets = std::move(assets),
      .permissions = &permission_allows,
  };
}

}  // namespace brassmoor::config
