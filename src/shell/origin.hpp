#pragma once
// The origins whose pages may show in the window and call the shell: the application's own
// scheme, and in development builds the dev server.
#include <optional>
#include <string>
#include <string_view>

#include "net/url.hpp"

namespace brassmoor::shell {

inline constexpr std::string_view k_app_scheme = "brassmoor";
inline constexpr std::string_view k_app_host = "app";

// Scheme and host in lower case; the port as given (-1: none), no default filled in.
using Origin = brassmoor::Origin;

struct OriginPolicy {
  std::optional<Origin> dev_server;  // set only in development builds
};

// scheme://host[:port] of a URI, or nothing for a URI without a host (about:, data:, blob:...).
std::optional<Origin> origin_of(std::string_view uri);

// The application's own origin, brassmoor://app.
Origin app_origin();

// The URI of a page of the application: "brassmoor://app/" + page ("index.html").
std::string app_page_uri(std::string_view page);

// True for a URI on the application's origin (or the dev server's, when the policy has one).
bool is_trusted_uri(std::string_view uri, const OriginPolicy& policy);

}  // namespace brassmoor::shell
