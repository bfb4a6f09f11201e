#include "shell/origin.hpp"

#include <glib.h>

#include "common/ascii_case.hpp"
#include "common/glib_handle.hpp"

namespace brassmoor::shell {

namespace {

std::string lowercase(const char* text) { return ascii_lowercase(text != nullptr ? text : ""); }

}  // namespace

// Read with GLib's parser, as the web view's own network layer reads the page's address:
// libcurl's reader is more lenient ("brassmoor:///app" has the host "app" there), and what
// counts as trusted must be what the view shows.
std::optional<Origin> origin_of(std::string_view uri) {
  GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  return Origin{lowercase(g_uri_get_scheme(parsed.get())), lowercase(host), g_uri_get_port(parsed.get())};
}

Origin app_origin() { return Origin{std::string(k_app_scheme), std::string(k_app_host), -1}; }

std::string app_page_uri(std::string_view page) {
  return std::string(k_app_scheme) + "://" + std::string(k_app_host) + "/" + std::string(page);
}

bool is_trusted_uri(std::string_view uri, const OriginPolicy& policy) {
  auto origin = origin_of(uri);
  if (!origin) return false;
  if (*origin == app_origin()) return true;
  return policy.dev_server && *origin == *policy.dev_server;
}

}  // namespace brassmoor::shell
