#pragma once
// Owning handles for libcurl objects, so no failure path leaks one.
#include <curl/curl.h>

#include "common/c_handle.hpp"

namespace brassmoor {

using CurlEasy = CHandle<CURL, curl_easy_cleanup>;
using CurlSlist = CHandle<curl_slist, curl_slist_free_all>;
using CurlUrl = CHandle<CURLU, curl_url_cleanup>;
using CurlText = CHandle<char, curl_free>;

// Once per process, before the first handle; later calls do nothing. curl_global_init is
// not safe to race, so every thread that makes handles calls this first.
void ensure_curl_initialised();

// libcurl opens its sockets without close-on-exec: a tool launched or a web process started
// while a transfer runs would inherit its connection and hold it open after the transfer ends.
CURLcode open_sockets_close_on_exec(CURL* handle);

// Appends one line to a header list; false when curl could not allocate.
bool append_header_line(CurlSlist& list, const char* line);

}  // namespace brassmoor
