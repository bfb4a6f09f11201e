#pragma once
// A real HTTP server on 127.0.0.1 with a free port, serving bundles the way a test asks:
// with or without an announced size, cut off part-way, with a status, or as a redirect.
#include <httplib.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/loopback_server.hpp"

namespace brassmoor::testing {

class BundleServer {
 public:
  BundleServer();
  ~BundleServer();
  BundleServer(const BundleServer&) = delete;
  BundleServer& operator=(const BundleServer&) = delete;

  std::string url(const std::string& path) const;
  int port() const { return m_loopback.port(); }

  // 200 with Content-Length.
  void serve(const std::string& path, std::string body);
  // 200, chunked, no announced size.
  void serve_unsized(const std::string& path, std::string body);
  // Announces the whole body's length, sends the first `sent` bytes and drops the connection.
  void serve_cut(const std::string& path, std::string body, std::size_t sent);
  void serve_status(const std::string& path, int status, std::string body = "no bundle here");
  void serve_redirect(const std::string& path, const std::string& location, int status = 302);

  // Headers of the last request for `path`, as received.
  std::optional<httplib::Headers> last_request_headers(const std::string& path) const;
  int request_count(const std::string& path) const;

 private:
  enum class Kind { sized, unsized, cut, status, redirect };
  struct Route {
    Kind kind = Kind::sized;
    std::string body;
    std::size_t sent = 0;
    int status = 200;
    std::string location;
  };
  void set_route(const std::string& path, Route route);
  void handle(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex m_mutex;
  std::map<std::string, Route> m_routes;
  std::map<std::string, httplib::Headers> m_last_headers;
  std::map<std::string, int> m_counts;
  LoopbackServer m_loopback;  // last, so it stops first
};

}  // namespace brassmoor::testing
