#include "shell/origin.hpp"

#include <glib.h>

#include "common/glib_handle.hpp"

namespace brassmoor::shell {

namespace {

std::string ascii_lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

bool same(const Origin& a, const Origin& b) { return a.scheme == b.scheme && a.host == b.host && a.port == b.port; }

}  // namespace

std::optional<Origin> origin_of(std::string_view uri) {
  GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  return Origin{ascii_lower(g_uri_get_scheme(parsed.get())), ascii_lower(host), g_uri_get_port(parsed.get())};
}

Origin app_origin() { return Origin{std::string(k_app_scheme), std::string(k_app_host), -1}; }

std::string app_page_uri(std::string_view page) {
  return std::string(k_app_scheme) + "://" + std::string(k_app_host) + "/" + std::string(page);
}

bool is_trusted_uri(std::string_view uri, const OriginPolicy& policy) {
  auto origin = origin_of(uri);
  if (!origin) return false;
  if (same(*origin, app_origin())) return true;
  return policy.dev_server && same(*origin, *policy.dev_server);
}

}  // namespace brassmoor::shell
