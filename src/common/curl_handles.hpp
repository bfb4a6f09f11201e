#pragma once
// Owning handles for libcurl objects, so no failure path leaks one.
#include <curl/curl.h>

#include <memory>

namespace brassmoor {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Once per process, before the first handle; later calls do nothing. curl_global_init is
// not safe to race, so every thread that makes handles calls this first.
void ensure_curl_initialised();

// Appends one line to a header list; false when curl could not allocate.
bool append_header_line(CurlSlist& list, const char* line);

}  // namespace brassmoor
