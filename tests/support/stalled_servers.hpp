#pragma once
// The three ways a download's server stalls, as one table: it never answers the request, it
// goes silent after the head, or it never lets a connection be made; each with the start of
// the error text a download then fails with.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/stalling_server.hpp"

namespace brassmoor::testing {

struct StalledCase {
  const char* name;
  std::string url;
  const char* download_prefix;  // libcurl's own text follows it
};

class StalledServers {
 public:
  // The second server's head announces `announced_bytes` and is followed by `body_sent`.
  StalledServers(std::uint64_t announced_bytes, std::string body_sent)
      : m_mid_body(Stall::after_head,
                   "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced_bytes) + "\r\n\r\n",
                   std::move(body_sent)) {}

  std::vector<StalledCase> cases(const std::string& path) const {
    return {
        {"no answer after the request", m_silent.url(path), "download failed: "},
        {"silent after the head", m_mid_body.url(path), "download interrupted: "},
        {"no connection", m_unreachable.url(path), "download failed: "},
    };
  }

 private:
  StallingServer m_silent{Stall::before_head};
  StallingServer m_mid_body;
  StallingServer m_unreachable{Stall::never_connects};
};

}  // namespace brassmoor::testing
