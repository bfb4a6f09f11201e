#include "shell/services/fetch_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include "common/curl_handles.hpp"
#include "common/http_reason.hpp"

namespace brassmoor::shell {
namespace {

// fetch() follows at most 20 redirects in a row.
constexpr int k_max_redirects = 20;

// What describes a request body; a hop that turns into GET drops them with the body.
constexpr std::array<std::string_view, 5> k_body_headers{"content-type", "content-length", "content-encoding",
                                                         "content-language", "content-location"};

// Credentials the page gave for one origin; a hop to another origin goes out without them.
constexpr std::array<std::string_view, 3> k_origin_credentials{"authorization", "cookie", "proxy-authorization"};

// Ids of released requests are remembered this many at a time, so that a late send can say
// why it fails.
constexpr std::size_t k_released_ids_kept = 1024;

// How long a worker sleeps in libcurl at most before it looks at its transfer again; a
// cancel or a read wakes it at once.
constexpr int k_poll_ms = 1000;

using CurlMulti = CHandle<CURLM, curl_multi_cleanup>;

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool has_header(const HeaderPairs& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& pair) { return same_name(pair.first, name); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

Status validate_fetch_request(const FetchRequest& request) {
  if (!is_token(request.method)) return fail("invalid HTTP method: " + request.method);
  std::string method = upper(request.method);
  if (method == "CONNECT" || method == "TRACE" || method == "TRACK")
    return fail("HTTP method " + request.method + " is not allowed");
  if (request.body && (method == "GET" || method == "HEAD")) return fail("a GET or HEAD request cannot have a body");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return fail("invalid header name: " + name);
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail("invalid value for header " + name);
  }
  return ok();
}

// One request from open to the end of its body. Shared by the engine's maps and the worker.
struct Transfer {
  std::uint64_t request_id = 0;
  std::uint64_t body_id = 0;
  FetchRequest request;
  std::size_t request_bytes = 0;
  FetchLimits limits;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;  // guards everything below
  bool head_delivered = false;
  std::function<void(Result<FetchHead>)> on_head;
  HeaderPairs headers;  // of the latest response; reset at every status line
  std::string reason;
  std::string buffered;
  std::optional<std::string> location;        // the Location header of the latest response
  std::optional<std::string> redirect_to;     // where the current hop redirects, when followed
  std::optional<std::string> redirect_error;  // why the current hop's redirect cannot be followed
  bool finished = false;
  std::optional<std::string> body_error;
  std::function<void(Result<BodyChunk>)> on_chunk;
  bool paused = false;         // libcurl holds the body back until the page reads
  bool resume_wanted = false;  // the page read: the worker lets the body go on
  CURLM* multi = nullptr;      // while the worker runs the transfer; woken from other threads
  CURL* easy = nullptr;        // only touched on the worker

  // Interrupts the worker's wait in libcurl, so that it sees a cancel or a read at once.
  void wake() {
    std::lock_guard lock(mutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

struct FetchEngine::State {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> unsent;  // opened, not sent; oldest first
  std::size_t unsent_bytes = 0;
  std::set<std::uint64_t> released;  // ids of unsent requests let go past the bounds
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;

  // Caller holds the lock.
  void drop_unsent(std::uint64_t request_id) {
    auto it = unsent.find(request_id);
    if (it == unsent.end()) return;
    unsent_bytes -= it->second->request_bytes;
    unsent.erase(it);
  }

  // Lets go of the oldest unsent requests until the newest fits the bounds. Caller holds the lock.
  void release_over(const FetchLimits& limits) {
    while (unsent.size() > 1 && (unsent.size() > limits.unsent_requests || unsent_bytes > limits.unsent_bytes)) {
      const std::uint64_t oldest = unsent.begin()->first;
      drop_unsent(oldest);
      requests.erase(oldest);
      released.insert(oldest);
      if (released.size() > k_released_ids_kept) released.erase(released.begin());
    }
  }

  void forget(const Transfer& transfer) {
    std::lock_guard lock(mutex);
    if (auto it = requests.find(transfer.request_id); it != requests.end() && it->second.get() == &transfer) {
      requests.erase(it);
      drop_unsent(transfer.request_id);
    }
    if (auto it = bodies.find(transfer.body_id); it != bodies.end() && it->second.get() == &transfer) bodies.erase(it);
  }
};

namespace {

using Pending = std::function<void()>;

// Builds the head from what curl knows about the final response. Caller holds the lock.
FetchHead make_head(Transfer& transfer) {
  FetchHead head;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<unsigned>(status);
  char* effective = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
  head.url = effective != nullptr ? effective : transfer.request.url;
  if (!transfer.reason.empty()) {
    head.status_text = transfer.reason;
  } else {
    std::string_view canonical = http_reason_phrase(head.status);
    if (!canonical.starts_with("<")) head.status_text = std::string(canonical);
  }
  head.headers = transfer.headers;
  head.body_id = transfer.body_id;
  return head;
}

// Delivers the head once; the caller runs the returned work after dropping the lock.
Pending take_head(Transfer& transfer) {
  if (transfer.head_delivered) return {};
  transfer.head_delivered = true;
  auto callback = std::move(transfer.on_head);
  return [callback, head = make_head(transfer)]() mutable {
    if (callback) callback(std::move(head));
  };
}

// The scheme a URL text starts with ("data" for "data:text/plain,hi"), if it names one.
std::optional<std::string> scheme_of(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url.front()))) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == ':') {
      std::string scheme(url.substr(0, i));
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char x) { return std::tolower(x); });
      return scheme;
    }
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Where a redirect response leads (its Location resolved against the hop's URL), read as soon
// as its head is complete: nothing when this response is no redirect to follow (not a
// redirect status, or no Location, which fetch() hands over as the response), else the
// target or, as fetch() does, a network error for a Location that is no http(s) URL.
// Redirects are followed by us, hop by hop, so that each new target is checked before
// anything is sent to it; the page never sees a redirect's head or body. Caller holds the
// transfer's lock.
Result<std::optional<std::string>> redirect_target(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!is_redirect_status(status) || !transfer.location) return std::optional<std::string>();
  const std::string_view location = trim(*transfer.location);
  if (auto scheme = scheme_of(location); scheme && *scheme != "http" && *scheme != "https")
    return fail("the redirect leads to a " + *scheme + ": URL, which is not http or https");
  char* current = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &current);
  CurlUrl url(curl_url());
  if (!url || current == nullptr || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK)
    return fail("the redirect's Location cannot be resolved");
  // Like browsers, a Location with blanks or other bytes a URL may not hold is escaped.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return fail("the redirect's Location is not a valid URL");
  }
  char* resolved_text = nullptr;
  const CURLUcode got = curl_url_get(url.get(), CURLUPART_URL, &resolved_text, 0);
  const CurlText resolved(resolved_text);
  if (got != CURLUE_OK || !resolved) return fail("the redirect's Location is not a valid URL");
  std::string target(resolved.get());
  if (auto scheme = scheme_of(target); !scheme || (*scheme != "http" && *scheme != "https"))
    return fail("the redirect leads to a URL that is not http or https");
  return std::optional<std::string>(std::move(target));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  std::lock_guard lock(transfer.mutex);
  if (transfer.head_delivered) return size * count;  // trailers: the page already has its headers
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();
    transfer.reason.clear();
    transfer.location.reset();
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) transfer.reason = std::string(trim(line.substr(second + 1)));
    return size * count;
  }
  if (trim(line).empty()) return size * count;
  if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
    transfer.headers.back().second += " " + std::string(trim(line));  // folded continuation line
    return size * count;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  transfer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  if (same_name(transfer.headers.back().first, "location")) transfer.location = transfer.headers.back().second;
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancelled) return 0;  // aborts the transfer
  Pending head, chunk;
  {
    std::lock_guard lock(transfer.mutex);
    if (!transfer.head_delivered) {
      auto target = redirect_target(transfer);
      if (!target) {
        transfer.redirect_error = std::move(target).error();
        return 0;
      }
      if (*target) {
        transfer.redirect_to = std::move(**target);
        return 0;  // a redirect's own body is never read
      }
    }
    head = take_head(transfer);
    // Back-pressure: with enough waiting unread, libcurl keeps these bytes (and stops reading
    // the socket) until the page takes what is buffered.
    // (The first bytes are always taken, so the head is never held back.)
    if (!head && !transfer.on_chunk && transfer.buffered.size() >= transfer.limits.unread_body_bytes) {
      transfer.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer.buffered.append(data, size * count);
    if (transfer.on_chunk) {
      auto callback = std::move(transfer.on_chunk);
      transfer.on_chunk = nullptr;
      chunk = [callback, bytes = std::move(transfer.buffered)]() mutable {
        callback(BodyChunk{std::move(bytes), false});
      };
      transfer.buffered.clear();
    }
  }
  if (head) head();
  if (chunk) chunk();
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled ? 1 : 0;
}

// Sets the method and body the way fetch() sends them.
bool apply_method(CURL* easy, const FetchRequest& request, CurlSlist& headers) {
  std::string method = upper(request.method);
  bool ok = true;
  if (method == "GET") {
    ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (method == "HEAD") {
    ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else {
    const std::string& body = request.body ? *request.body : std::string();
    ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK;
    // POST stays plain so that curl turns it into GET on 301/302/303 as fetch does.
    if (ok && method != "POST") ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    // curl would label a body as a form; fetch labels a text body as text.
    if (ok && request.body && !has_header(request.headers, "content-type"))
      ok = append_header_line(headers, "Content-Type: text/plain;charset=UTF-8");
    if (ok) ok = append_header_line(headers, "Expect:");
  }
  return ok;
}

bool header_named(std::string_view name, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view wanted) { return same_name(name, wanted); });
}

std::string origin_of(const std::string& url) {
  // scheme://authority of an absolute URL, enough to tell two origins apart.
  std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  std::size_t end = url.find_first_of("/?#", start + 3);
  return upper(url.substr(0, end));
}

// The request of the next hop, the way fetch() rewrites it for each redirect status.
FetchRequest next_hop(const FetchRequest& hop, long status, std::string url) {
  FetchRequest next = hop;
  std::string method = upper(hop.method);
  bool to_get =
      (status == 303 && method != "HEAD" && method != "GET") || ((status == 301 || status == 302) && method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    std::erase_if(next.headers, [](const auto& pair) { return header_named(pair.first, k_body_headers); });
  }
  if (origin_of(url) != origin_of(hop.url)) {
    std::erase_if(next.headers, [](const auto& pair) { return header_named(pair.first, k_origin_credentials); });
  }
  next.url = std::move(url);
  return next;
}

// One hop's options on a handle that was reset. Redirects are never left to curl.
bool set_up_hop(CURL* easy, const std::shared_ptr<Transfer>& transfer, const FetchRequest& hop, CurlSlist& headers,
                char* error_buffer) {
  bool ok = true;
  for (const auto& [name, value] : hop.headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    ok = ok && append_header_line(headers, line.c_str());
  }
  ok = ok && apply_method(easy, hop, headers);
  return ok && curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && open_sockets_close_on_exec(easy) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get()) == CURLE_OK &&
         apply_transfer_limits(easy, transfer->limits.transfer) == CURLE_OK;
}

// Takes the page's wish to go on with a paused body. Called on the worker.
bool take_resume(Transfer& transfer) {
  std::lock_guard lock(transfer.mutex);
  if (!transfer.resume_wanted) return false;
  transfer.resume_wanted = false;
  transfer.paused = false;
  return true;
}

// One hop on the transfer's own multi handle: the easy interface could be neither woken for a
// cancel nor resumed from another thread, where this loop waits in curl_multi_poll, which a
// cancel or a read interrupts (curl_multi_wakeup).
CURLcode perform_hop(CURLM* multi, CURL* easy, Transfer& transfer) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (transfer.cancelled) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, k_poll_ms, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // Resuming may hand the held-back bytes to on_body right here.
    if (take_resume(transfer)) curl_easy_pause(easy, CURLPAUSE_CONT);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// Runs the request hop by hop; the error text when no final response arrived.
std::optional<std::string> run_hops(CURLM* multi, CURL* easy, const std::shared_ptr<Transfer>& transfer) {
  FetchRequest hop = transfer->request;
  for (int redirects = 0;; ++redirects) {
    char error_buffer[CURL_ERROR_SIZE] = {};
    CurlSlist headers;
    // A reset handle keeps its open connections, so the next hop to the same server reuses one.
    curl_easy_reset(easy);
    {
      std::lock_guard lock(transfer->mutex);
      transfer->redirect_to.reset();
      transfer->redirect_error.reset();
    }
    if (!set_up_hop(easy, transfer, hop, headers, error_buffer)) {
      return "request to " + hop.url + " failed: the HTTP client could not be set up";
    }
    if (transfer->cancelled) return std::nullopt;
    CURLcode code = perform_hop(multi, easy, *transfer);
    std::optional<std::string> location;
    std::optional<std::string> refused;
    {
      std::lock_guard lock(transfer->mutex);
      location = transfer->redirect_to;
      refused = transfer->redirect_error;
      // A redirect without a body ends without a write.
      if (!location && !refused && code == CURLE_OK && !transfer->head_delivered) {
        auto target = redirect_target(*transfer);
        if (!target) refused = std::move(target).error();
        else location = std::move(*target);
      }
    }
    if (transfer->cancelled) return std::nullopt;
    if (refused) return "request to " + hop.url + " failed: " + *refused;
    if (!location) {
      if (code == CURLE_OK) return std::nullopt;
      std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
      return "request to " + hop.url + " failed: " + detail;
    }
    if (redirects >= k_max_redirects) {
      return "request to " + transfer->request.url + " failed: Maximum (" + std::to_string(k_max_redirects) +
             ") redirects followed";
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string target = *location;
    if (hop.admit_redirect) {
      auto admitted = hop.admit_redirect(target);
      if (!admitted) return std::move(admitted).error();
      target = std::move(admitted).value();
    }
    hop = next_hop(hop, status, std::move(target));
  }
}

void perform(const std::shared_ptr<FetchEngine::State>& state, const std::shared_ptr<Transfer>& transfer) {
  ensure_curl_initialised();
  CurlEasy easy(curl_easy_init());
  CurlMulti multi(curl_multi_init());
  std::optional<std::string> error;
  if (easy == nullptr || multi == nullptr) {
    error = "request to " + transfer->request.url + " failed: the HTTP client could not be set up";
  } else {
    {
      std::lock_guard lock(transfer->mutex);
      transfer->easy = easy.get();
      transfer->multi = multi.get();
    }
    if (!transfer->cancelled) error = run_hops(multi.get(), easy.get(), transfer);
  }
  if (transfer->cancelled) error = "request cancelled";

  Pending head, chunk;
  bool over = false;
  {
    std::lock_guard lock(transfer->mutex);
    if (!transfer->head_delivered) {
      if (error) {
        transfer->head_delivered = true;
        auto callback = std::move(transfer->on_head);
        head = [callback, text = *error] { callback(fail(text)); };
        over = true;
      } else {
        head = take_head(*transfer);
      }
    }
    if (!over) {
      if (error) {
        transfer->body_error = error;
      } else {
        transfer->finished = true;
      }
      if (transfer->on_chunk) {
        auto callback = std::move(transfer->on_chunk);
        transfer->on_chunk = nullptr;
        if (!transfer->buffered.empty() || !error) {
          chunk = [callback, bytes = std::move(transfer->buffered), done = !error]() mutable {
            callback(BodyChunk{std::move(bytes), done});
          };
          transfer->buffered.clear();
          over = !error;
        } else {
          chunk = [callback, text = *error] { callback(fail(text)); };
          over = true;
        }
      }
    }
    transfer->easy = nullptr;
    transfer->multi = nullptr;
  }
  easy.reset();
  multi.reset();
  if (over) state->forget(*transfer);
  if (head) head();
  if (chunk) chunk();
}

}  // namespace

FetchEngine::FetchEngine(TaskRunner& tasks, FetchLimits limits)
    : m_tasks(tasks), m_limits(limits), m_state(std::make_shared<State>()) {}

FetchEngine::~FetchEngine() { cancel_all(); }

void FetchEngine::cancel_all() {
  std::vector<std::shared_ptr<Transfer>> running;
  {
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, transfer] : m_state->requests) running.push_back(transfer);
    for (auto& [id, transfer] : m_state->bodies) running.push_back(transfer);
    m_state->requests.clear();
    m_state->unsent.clear();
    m_state->unsent_bytes = 0;
    m_state->bodies.clear();
  }
  for (auto& transfer : running) {
    transfer->cancelled = true;
    transfer->wake();
  }
}

std::uint64_t FetchEngine::open(FetchRequest request) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = std::move(request);
  transfer->limits = m_limits;
  std::size_t bytes = transfer->request.method.size() + transfer->request.url.size();
  for (const auto& [name, value] : transfer->request.headers) bytes += name.size() + value.size();
  if (transfer->request.body) bytes += transfer->request.body->size();
  transfer->request_bytes = bytes;
  std::lock_guard lock(m_state->mutex);
  transfer->request_id = m_state->next_id++;
  m_state->requests[transfer->request_id] = transfer;
  m_state->unsent[transfer->request_id] = transfer;
  m_state->unsent_bytes += bytes;
  m_state->release_over(m_limits);
  return transfer->request_id;
}

void FetchEngine::send(std::uint64_t request_id, std::function<void(Result<FetchHead>)> done) {
  std::shared_ptr<Transfer> transfer;
  bool released = false;
  {
    std::lock_guard lock(m_state->mutex);
    if (auto it = m_state->unsent.find(request_id); it != m_state->unsent.end()) {
      transfer = it->second;
      m_state->drop_unsent(request_id);
      std::lock_guard transfer_lock(transfer->mutex);
      transfer->on_head = std::move(done);
      transfer->body_id = m_state->next_id++;
      m_state->bodies[transfer->body_id] = transfer;
    } else {
      released = m_state->released.contains(request_id);
    }
  }
  if (!transfer) {
    if (!done) return;
    if (released) {
      done(fail("HTTP request " + std::to_string(request_id) +
                " was released before it was sent: too many requests were waiting to be sent"));
    } else {
      done(fail("no HTTP request with id " + std::to_string(request_id) + " is waiting to be sent"));
    }
    return;
  }
  m_tasks.spawn([state = m_state, transfer] { perform(state, transfer); });
}

void FetchEngine::read_body(std::uint64_t body_id, std::function<void(Result<BodyChunk>)> done) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(m_state->mutex);
    if (auto it = m_state->bodies.find(body_id); it != m_state->bodies.end()) transfer = it->second;
  }
  if (!transfer) {
    done(fail("no HTTP response body with id " + std::to_string(body_id)));
    return;
  }
  Pending answer;
  bool over = false;
  {
    std::lock_guard lock(transfer->mutex);
    if (transfer->on_chunk) {
      answer = [done] { done(fail("the body is already being read")); };
    } else if (!transfer->buffered.empty()) {
      over = transfer->finished;
      answer = [done, bytes = std::move(transfer->buffered), over]() mutable { done(BodyChunk{std::move(bytes), over}); };
      transfer->buffered.clear();
      if (transfer->paused) {
        transfer->resume_wanted = true;
        if (transfer->multi != nullptr) curl_multi_wakeup(transfer->multi);
      }
    } else if (transfer->body_error) {
      over = true;
      answer = [done, text = *transfer->body_error] { done(fail(text)); };
    } else if (transfer->finished) {
      over = true;
      answer = [done] { done(BodyChunk{"", true}); };
    } else {
      transfer->on_chunk = std::move(done);
    }
  }
  if (over) m_state->forget(*transfer);
  if (answer) answer();
}

Status FetchEngine::cancel(std::uint64_t request_id) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(m_state->mutex);
    if (auto it = m_state->requests.find(request_id); it != m_state->requests.end()) transfer = it->second;
  }
  if (!transfer) return fail("no HTTP request with id " + std::to_string(request_id));
  transfer->cancelled = true;
  transfer->wake();
  m_state->forget(*transfer);
  return ok();
}

Status FetchEngine::cancel_body(std::uint64_t body_id) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(m_state->mutex);
    if (auto it = m_state->bodies.find(body_id); it != m_state->bodies.end()) transfer = it->second;
  }
  if (!transfer) return fail("no HTTP response body with id " + std::to_string(body_id));
  transfer->cancelled = true;
  transfer->wake();
  m_state->forget(*transfer);
  // A read waiting for bytes that will never come is answered now rather than at the
  // worker's next progress tick.
  std::function<void(Result<BodyChunk>)> waiting;
  {
    std::lock_guard lock(transfer->mutex);
    waiting = std::move(transfer->on_chunk);
    transfer->on_chunk = nullptr;
  }
  if (waiting) waiting(fail("request cancelled"));
  return ok();
}

}  // namespace brassmoor::shell
