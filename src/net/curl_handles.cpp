/*
 * Makes libcurl's one-time global set-up safe to call from any thread, opens libcurl's sockets
 * with close-on-exec, and grows header lists while the list stays owned even when an append fails.
 */
#include "net/curl_handles.hpp"

#include <sys/socket.h>

#include <mutex>

namespace brassmoor {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC is passed with the socket type, so the flag is set as the socket is made, with no
  // moment in which a launched process could inherit it.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

CURLcode open_sockets_close_on_exec(CURL* handle) {
  return curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec);
}

bool append_header_line(CurlSlist& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  (void)list.release();  // curl_slist_append returns the same head once the list exists
  list.reset(grown);
  return true;
}

}  // namespace brassmoor
