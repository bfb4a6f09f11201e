#pragma once
// The application's own URL scheme: brassmoor://app/<path> answers the embedded asset whose
// key is "/<path>", with its content type; anything else is a 404.
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace brassmoor::shell {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The answer for one request URI (pure, so it is testable without a web view).
SchemeResponse answer_app_request(const config::EmbeddedAssets& assets, std::string_view uri);

// Registers the scheme on the context, marked secure and CORS-enabled so module scripts and
// dynamic import() load. `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const config::EmbeddedAssets& assets);

}  // namespace brassmoor::shell
