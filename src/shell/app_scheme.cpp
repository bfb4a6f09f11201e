/*
 * Serves the embedded assets to the web view under the application's scheme. register_app_scheme
 * hooks on_request into the web context, with the asset table as its user data. Each request goes
 * through answer_app_request, which parses the URI, checks its host and port, decodes the path
 * into an asset key and returns a status, content type and body. on_request then wraps that body
 * in a memory stream and finishes the request with it.
 */
#include "shell/app_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "common/glib_handle.hpp"
#include "common/start_up_trace.hpp"
#include "shell/origin.hpp"

namespace brassmoor::shell {

namespace {

SchemeResponse not_found() { return {404, "text/plain", "Not Found"}; }

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const config::EmbeddedAssets*>(data);
  if constexpr (k_start_up_trace_build)
    trace_point(std::string("asset asked ") + webkit_uri_scheme_request_get_path(request));
  SchemeResponse answer = answer_app_request(*assets, webkit_uri_scheme_request_get_uri(request));

  // The body moves to the heap so the GBytes can point at it without a copy; the free function
  // deletes the string once the last reference to the bytes goes.
  auto* body = new std::string(std::move(answer.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  // answer_app_request only ever returns 200 or 404, so these two reason phrases cover every
  // answer.
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        answer.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  // The content type alone does not show in fetch()'s response headers; the header does.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  if constexpr (k_start_up_trace_build)
    trace_point(std::string("asset answered ") + webkit_uri_scheme_request_get_path(request));
}

}  // namespace

SchemeResponse answer_app_request(const config::EmbeddedAssets& assets, std::string_view uri) {
  GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr));
  if (!parsed) return not_found();
  const char* host = g_uri_get_host(parsed.get());
  // The host is compared without regard to case, and any explicit port is refused, because
  // g_uri_get_port gives -1 only when the URI names none.
  if (host == nullptr || g_ascii_strcasecmp(host, std::string(k_app_host).c_str()) != 0 ||
      g_uri_get_port(parsed.get()) != -1) {
    return not_found();
  }
  // Keys are plain paths: decode %XX, refusing anything that would decode to a NUL or a slash.
  GCharPtr key(g_uri_unescape_string(g_uri_get_path(parsed.get()), "/"));
  // An empty path cannot be a key, since every key starts with a slash.
  if (!key || key.get()[0] != '/') return not_found();
  auto bytes = assets.get(key.get());
  if (!bytes) return not_found();
  return {200, std::string(config::mime_type_for(key.get())), std::move(*bytes)};
}

void register_app_scheme(WebKitWebContext* context, const config::EmbeddedAssets& assets) {
  const std::string scheme(k_app_scheme);
  // No destroy notify is given, so WebKit never frees the asset table.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<config::EmbeddedAssets*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace brassmoor::shell
