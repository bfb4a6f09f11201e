/*
 * Serves canned HTTP responses to the installer tests over a loopback server. The constructor
 * sends every GET to handle(), and the serve methods store one Route per path under the mutex.
 * handle() records each request's headers and count, copies out the matching route, and builds the
 * response from the route's kind. The last_request_headers and request_count methods read those
 * records back under the same lock.
 */
#include "installer/support/bundle_server.hpp"

#include <algorithm>
#include <memory>

namespace brassmoor::testing {

namespace {
// Small pieces so a body reaches the client as many chunks.
constexpr std::size_t k_piece = 16 * 1024;
}  // namespace

BundleServer::BundleServer() {
  // The ".*" pattern matches every path, so routing happens in handle() and not in httplib. The
  // handler is registered before start() so no request arrives unrouted.
  m_loopback.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
  m_loopback.start();
}

// The server thread calls handle(), which uses the members below: stop it before they go.
BundleServer::~BundleServer() { m_loopback.stop(); }

std::string BundleServer::url(const std::string& path) const { return m_loopback.url(path); }

// A later call for the same path replaces the earlier route. The lock is needed because the server
// thread reads m_routes in handle().
void BundleServer::set_route(const std::string& path, Route route) {
  std::lock_guard guard(m_mutex);
  m_routes[path] = std::move(route);
}

void BundleServer::serve(const std::string& path, std::string body) {
  set_route(path, {.kind = Kind::sized, .body = std::move(body)});
}
void BundleServer::serve_unsized(const std::string& path, std::string body) {
  set_route(path, {.kind = Kind::unsized, .body = std::move(body)});
}
// Announces the whole body's length but sends only the first `sent` bytes.
void BundleServer::serve_cut(const std::string& path, std::string body, std::size_t sent) {
  set_route(path, {.kind = Kind::cut, .body = std::move(body), .sent = sent});
}
void BundleServer::serve_status(const std::string& path, int status, std::string body) {
  set_route(path, {.kind = Kind::status, .body = std::move(body), .status = status});
}
void BundleServer::serve_redirect(const std::string& path, const std::string& location, int status) {
  // A redirect route carries no body, only a status and a Location header.
  set_route(path, {.kind = Kind::redirect, .status = status, .location = location});
}

// Returns a copy made under the lock, so the caller never touches the map while the server thread
// writes to it.
std::optional<httplib::Headers> BundleServer::last_request_headers(const std::string& path) const {
  std::lock_guard guard(m_mutex);
  auto found = m_last_headers.find(path);
  if (found == m_last_headers.end()) return std::nullopt;
  return found->second;
}

// A path that was never requested gives 0 and does not create an entry in the map.
int BundleServer::request_count(const std::string& path) const {
  std::lock_guard guard(m_mutex);
  auto found = m_counts.find(path);
  return found == m_counts.end() ? 0 : found->second;
}

void BundleServer::handle(const httplib::Request& request, httplib::Response& response) {
  Route route;
  {
    std::lock_guard guard(m_mutex);
    // Headers and counts are recorded before the route lookup, so requests for unknown paths are
    // counted too and then answered with 404.
    m_last_headers[request.path] = request.headers;
    ++m_counts[request.path];
    auto found = m_routes.find(request.path);
    if (found == m_routes.end()) {
      response.status = 404;
      response.set_content("unknown path", "text/plain");
      return;
    }
    // The route is copied out so the response is built without holding the lock. A set_route call
    // made meanwhile does not change a response that is already under way.
    route = found->second;
  }
  // The body lives in a shared_ptr that the provider lambdas capture by value, because httplib
  // calls them after handle() has returned.
  auto body = std::make_shared<std::string>(std::move(route.body));
  switch (route.kind) {
    case Kind::sized:
      if (body->empty()) {  // a provider of length 0 would announce no length at all
        response.set_content("", "application/zip");
        break;
      }
      [[fallthrough]];
    case Kind::cut: {
      // For a cut route the stream stops at `sent`. With a 100 KiB body and sent = 20 KiB, offsets
      // 0 and 16384 send 16384 and then 4096 bytes, and offset 20480 returns false with 80 KiB
      // still announced.
      const std::size_t limit = route.kind == Kind::cut ? route.sent : body->size();
      response.set_content_provider(body->size(), "application/zip",
                                    [body, limit](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= limit)
                                        return false;  // drops the connection short of the announced size
                                      const std::size_t piece = std::min(k_piece, limit - offset);
                                      return sink.write(body->data() + offset, piece);
                                    });
      break;
    }
    case Kind::unsized:
      // With no length announced, the end is signalled by sink.done() once the offset reaches the
      // body's size.
      response.set_chunked_content_provider("application/zip", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return sink.write(body->data() + offset, std::min(k_piece, body->size() - offset));
      });
      break;
    case Kind::status:
      // The stored body is sent as plain text under the chosen status, which is "no bundle here"
      // by default.
      response.status = route.status;
      response.set_content(*body, "text/plain");
      break;
    case Kind::redirect:
      response.status = route.status;
      response.set_header("Location", route.location);
      response.set_content("moved", "text/plain");
      break;
  }
}

}  // namespace brassmoor::testing
