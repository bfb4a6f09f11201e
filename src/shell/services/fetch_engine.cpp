#include "shell/services/fetch_engine.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <tuple>

#include "common/ascii_case.hpp"
#include "net/curl_handles.hpp"
#include "net/transfer.hpp"
#include "net/url.hpp"
#include "common/http_reason.hpp"
#include "net/curl_event_loop.hpp"
#include "shell/services/fetch_redirect.hpp"

namespace brassmoor::shell {
namespace {

// Ids of released requests are remembered this many at a time, so that a late send can say
// why it fails.
constexpr std::size_t k_released_ids_kept = 1024;

bool has_header(const HeaderPairs& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& pair) { return equals_ignoring_case(pair.first, name); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Transfer;

// ---- The read budget: bodies pause while the page leaves too much of them unread, and go
// on as it reads (Budget, Transfer::keep and take, resume_paused; on_body pauses).

// What every body of one engine shares: the bytes they hold unread, and (on the loop's thread
// only) the transfers paused until the page reads.
struct Budget {
  std::size_t per_transfer = 0;
  std::size_t total = 0;
  std::atomic<std::size_t> unread{0};
  std::vector<std::weak_ptr<Transfer>> paused;  // loop thread only
};

// One request from open to the end of its body. Shared by the engine's maps and the loop.
struct Transfer : std::enable_shared_from_this<Transfer> {
  std::uint64_t request_id = 0;
  std::uint64_t body_id = 0;
  FetchRequest request;
  std::size_t request_bytes = 0;
  FetchLimits limits;
  std::shared_ptr<Budget> budget;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;  // guards everything down to the loop's own part
  bool head_delivered = false;
  std::function<void(Result<FetchHead>)> on_head;
  HeaderPairs headers;  // of the latest response; reset at every status line
  std::string reason;
  std::string buffered;                       // counted in budget->unread: change it through keep() and take() only
  std::optional<std::string> location;        // the Location header of the latest response
  std::optional<std::string> redirect_to;     // where the current hop redirects, when followed
  std::optional<std::string> redirect_error;  // why the current hop's redirect cannot be followed
  bool finished = false;
  std::optional<std::string> body_error;
  std::function<void(Result<BodyChunk>)> on_chunk;
  bool paused = false;  // libcurl holds the body back until the page reads

  // The loop's own part, only touched on its thread.
  CurlEasy easy;
  CurlSlist hop_headers;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  FetchRequest hop;
  int redirects = 0;
  bool ended = false;  // the transfer has left the loop for good

  ~Transfer() {
    if (budget) budget->unread -= buffered.size();
  }

  // Caller holds the lock.
  void keep(const char* data, std::size_t size) {
    buffered.append(data, size);
    budget->unread += size;
  }
  std::string take() {
    budget->unread -= buffered.size();
    std::string out = std::move(buffered);
    buffered.clear();
    return out;
  }
};

// Lets the paused transfers go on that may: the ones a read waits on, and while the bodies
// hold less than the total unread, the ones under their own bound, oldest pause first.
void resume_paused(Budget& budget) {
  auto waiting = std::exchange(budget.paused, {});
  for (auto& weak : waiting) {
    auto transfer = weak.lock();
    if (!transfer || transfer->ended || !transfer->easy || transfer->cancelled) continue;
    bool go = false;
    {
      std::lock_guard lock(transfer->mutex);
      if (!transfer->paused) continue;
      go = static_cast<bool>(transfer->on_chunk) ||
           (transfer->buffered.size() < budget.per_transfer && budget.unread < budget.total);
      if (go) transfer->paused = false;
    }
    // Resuming may hand the held-back bytes to on_body right here, which may pause it again.
    if (go) curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
    else budget.paused.push_back(std::move(weak));
  }
}

}  // namespace

// ---- The request registry: every request by id from open to the end of its body, with the
// bounds on what is opened and not sent.

struct FetchEngine::State {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> unsent;  // opened, not sent; oldest first
  std::size_t unsent_bytes = 0;
  std::set<std::uint64_t> released;  // ids of unsent requests let go past the bounds
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
  std::shared_ptr<Budget> budget = std::make_shared<Budget>();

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

// ---- The hop machine, on the loop's thread: each hop set up on the transfer's handle, its
// head and body read, and on a redirect the next hop (fetch_redirect.hpp) checked and begun.

namespace {

using Pending = std::function<void()>;
using StatePtr = std::shared_ptr<FetchEngine::State>;

// What the work on the loop's thread reaches: the loop itself (valid while its thread runs
// the work) and the engine's state.
struct OnLoop {
  CurlEventLoop* events;
  StatePtr state;
};

// Builds the head from what curl knows about the final response. Caller holds the lock.
FetchHead make_head(Transfer& transfer) {
  FetchHead head;
  long status = 0;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<unsigned>(status);
  char* effective = nullptr;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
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

// Where the current hop's response redirects (redirect_location), from what libcurl knows of
// it. Caller holds the transfer's lock.
Result<std::optional<std::string>> redirect_target(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  char* current = nullptr;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &current);
  return redirect_location(status, transfer.location, current != nullptr ? current : "");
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
  if (equals_ignoring_case(transfer.headers.back().first, "location")) transfer.location = transfer.headers.back().second;
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancelled) return 0;  // aborts the transfer
  const std::size_t bytes = size * count;
  Pending head, chunk;
  bool pause = false;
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
    // The head goes to the page now, even when its body has to wait.
    head = take_head(transfer);
    const Budget& budget = *transfer.budget;
    if (transfer.on_chunk) {
      // A read is waiting: these bytes go straight to it.
      transfer.keep(data, bytes);
      auto callback = std::move(transfer.on_chunk);
      transfer.on_chunk = nullptr;
      chunk = [callback, taken = transfer.take()]() mutable { callback(BodyChunk{std::move(taken), false}); };
    } else if (transfer.buffered.size() >= budget.per_transfer || budget.unread >= budget.total) {
      // Back-pressure: libcurl keeps these bytes (and stops reading the socket) until the
      // page reads this body, or another one, and the loop lets it go on.
      pause = true;
      transfer.paused = true;
    } else {
      transfer.keep(data, bytes);
    }
  }
  if (pause) transfer.budget->paused.push_back(transfer.weak_from_this());
  if (head) head();
  if (chunk) chunk();
  return pause ? CURL_WRITEFUNC_PAUSE : bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled ? 1 : 0;
}

// Sets the method and body the way fetch() sends them. The body's length and encoding come
// from the body alone: the page's framing headers never get this far.
bool apply_method(CURL* easy, const FetchRequest& request, CurlSlist& headers) {
  const std::string& method = request.method;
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
    if (ok && method != "POST") ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    // curl would label a body as a form; fetch labels a text body as text.
    if (ok && request.body && !has_header(request.headers, "content-type"))
      ok = append_header_line(headers, "Content-Type: text/plain;charset=UTF-8");
    if (ok) ok = append_header_line(headers, "Expect:");
  }
  return ok;
}

// One hop's options on a handle that was reset. Redirects are never left to curl: each hop
// is checked and started here (hop_done).
bool set_up_hop(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  const FetchRequest& hop = transfer.hop;
  CurlSlist& headers = transfer.hop_headers;
  bool ok = true;
  for (const auto& [name, value] : hop.headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    ok = ok && append_header_line(headers, line.c_str());
  }
  ok = ok && apply_method(easy, hop, headers);
  return ok &&
         set_up_transfer(easy, hop.url, RedirectPolicy::hop_by_hop, transfer.limits.transfer,
                         transfer.error_buffer.data()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
}

// Why a hop failed, in libcurl's words unless they name the wrong cause: a response header
// line past libcurl's bound reads as running out of memory.
std::string failure_detail(Transfer& transfer, CURLcode code) {
  bool heading = false;
  {
    std::lock_guard lock(transfer.mutex);
    heading = !transfer.head_delivered;
  }
  curl_off_t request_size = 0;
  if (code == CURLE_OUT_OF_MEMORY && heading &&
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK && request_size > 0) {
    return "the response header is larger than " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
  }
  return transfer_error_text(code, transfer.error_buffer.data());
}

// Ends a transfer on the loop: hands over the head or why there is none, and the end of the
// body to a read waiting for it. The handle is gone afterwards; what is buffered stays for
// the page to read. Runs once, however the transfer ends.
void finish(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer, std::optional<std::string> error) {
  if (transfer->ended) return;
  transfer->ended = true;
  if (transfer->cancelled) error = "request cancelled";

  Pending head, chunk;
  bool over = false;
  {
    std::lock_guard lock(transfer->mutex);
    if (!transfer->head_delivered) {
      if (error) {
        transfer->head_delivered = true;
        auto callback = std::move(transfer->on_head);
        head = [callback, text = *error] {
          if (callback) callback(fail(text));
        };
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
          chunk = [callback, bytes = transfer->take(), done = !error]() mutable {
            callback(BodyChunk{std::move(bytes), done});
          };
          over = !error;
        } else {
          chunk = [callback, text = *error] { callback(fail(text)); };
          over = true;
        }
      }
    }
    transfer->paused = false;
  }
  transfer->easy.reset();
  transfer->hop_headers.reset();
  if (over) loop.state->forget(*transfer);
  if (head) head();
  if (chunk) chunk();
}

void hop_done(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer, CURLcode code);

// Sets up the transfer's current hop on its handle and puts it on the loop.
void begin_hop(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer) {
  // A reset handle keeps its connections, so the next hop to the same server reuses one.
  curl_easy_reset(transfer->easy.get());
  transfer->hop_headers.reset();
  transfer->error_buffer[0] = '\0';
  {
    std::lock_guard lock(transfer->mutex);
    transfer->redirect_to.reset();
    transfer->redirect_error.reset();
  }
  const std::string set_up_failed = "request to " + transfer->hop.url + " failed: the HTTP client could not be set up";
  if (!set_up_hop(*transfer)) return finish(loop, transfer, set_up_failed);
  if (!loop.events->add(transfer->easy.get(), [loop, transfer](CURLcode code) { hop_done(loop, transfer, code); }))
    return finish(loop, transfer, set_up_failed);
}

// A hop has ended: the transfer goes on to the redirect's target, or ends.
void hop_done(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer, CURLcode code) {
  if (transfer->cancelled) return finish(loop, transfer, std::nullopt);
  const FetchRequest& hop = transfer->hop;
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
  if (refused) return finish(loop, transfer, "request to " + hop.url + " failed: " + *refused);
  if (!location) {
    if (code == CURLE_OK) return finish(loop, transfer, std::nullopt);
    return finish(loop, transfer, "request to " + hop.url + " failed: " + failure_detail(*transfer, code));
  }
  if (transfer->redirects >= k_max_redirects) {
    return finish(loop, transfer,
                  "request to " + transfer->request.url + " failed: Maximum (" + std::to_string(k_max_redirects) +
                      ") redirects followed");
  }
  ++transfer->redirects;
  long status = 0;
  curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
  std::string target = *location;
  if (hop.admit_redirect) {
    auto admitted = hop.admit_redirect(target);
    if (!admitted) return finish(loop, transfer, std::move(admitted).error());
    target = std::move(admitted).value();
  }
  transfer->hop = next_hop(hop, status, std::move(target));
  begin_hop(loop, transfer);
}

void start(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer) {
  if (transfer->cancelled) return finish(loop, transfer, std::nullopt);
  transfer->easy.reset(curl_easy_init());
  transfer->hop = transfer->request;
  if (!transfer->easy)
    return finish(loop, transfer, "request to " + transfer->request.url + " failed: the HTTP client could not be set up");
  begin_hop(loop, transfer);
}

// Takes a cancelled transfer off the loop and ends it.
void abort_transfer(const OnLoop& loop, const std::shared_ptr<Transfer>& transfer) {
  if (transfer->easy) loop.events->remove(transfer->easy.get());
  finish(loop, transfer, std::nullopt);
}

}  // namespace

FetchEngine::FetchEngine(FetchLimits limits)
    : m_limits(limits), m_state(std::make_shared<State>()), m_loop(std::make_unique<CurlEventLoop>()) {
  m_state->budget->per_transfer = limits.unread_body_bytes;
  m_state->budget->total = limits.unread_total_bytes;
}

FetchEngine::~FetchEngine() {
  cancel_all();
  m_loop.reset();  // runs what cancel_all posted, then stops
}

void FetchEngine::cancel_all() {
  std::vector<std::shared_ptr<Transfer>> sent;
  {
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, transfer] : m_state->bodies) sent.push_back(transfer);
    for (auto& [id, transfer] : m_state->requests) {
      if (transfer->body_id != 0 && !m_state->bodies.contains(transfer->body_id)) sent.push_back(transfer);
    }
    m_state->requests.clear();
    m_state->unsent.clear();
    m_state->unsent_bytes = 0;
    m_state->bodies.clear();
  }
  for (auto& transfer : sent) transfer->cancelled = true;
  m_loop->post([loop = OnLoop{m_loop.get(), m_state}, sent = std::move(sent)]() mutable {
    for (auto& transfer : sent) abort_transfer(loop, transfer);
    sent.clear();  // the last references to most of them: their buffers go here
    // The bodies were many small pieces of the heap; give the pages back rather than keep
    // them for a page that may never fetch as much again.
    malloc_trim(0);
    resume_paused(*loop.state->budget);
  });
}

std::size_t FetchEngine::unread_bytes() const { return m_state->budget->unread; }

std::uint64_t FetchEngine::open(FetchRequest request) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = normalise_fetch_request(std::move(request));
  transfer->limits = m_limits;
  transfer->budget = m_state->budget;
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
  m_loop->post([loop = OnLoop{m_loop.get(), m_state}, transfer] { start(loop, transfer); });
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
  bool nudge = false;  // the loop may let a paused transfer go on
  {
    std::lock_guard lock(transfer->mutex);
    if (transfer->on_chunk) {
      answer = [done] { done(fail("the body is already being read")); };
    } else if (!transfer->buffered.empty()) {
      over = transfer->finished;
      answer = [done, bytes = transfer->take(), over]() mutable { done(BodyChunk{std::move(bytes), over}); };
      nudge = true;
    } else if (transfer->body_error) {
      over = true;
      answer = [done, text = *transfer->body_error] { done(fail(text)); };
    } else if (transfer->finished) {
      over = true;
      answer = [done] { done(BodyChunk{"", true}); };
    } else {
      transfer->on_chunk = std::move(done);
      nudge = transfer->paused;
    }
  }
  if (over) m_state->forget(*transfer);
  transfer.reset();
  if (nudge) m_loop->post([budget = m_state->budget] { resume_paused(*budget); });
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
  m_state->forget(*transfer);
  if (transfer->body_id != 0) {
    m_loop->post([loop = OnLoop{m_loop.get(), m_state}, transfer]() mutable {
      abort_transfer(loop, transfer);
      transfer.reset();
      resume_paused(*loop.state->budget);
    });
  }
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
  m_state->forget(*transfer);
  // A read waiting for bytes that will never come is answered now rather than once the loop
  // has taken the transfer off.
  std::function<void(Result<BodyChunk>)> waiting;
  {
    std::lock_guard lock(transfer->mutex);
    waiting = std::move(transfer->on_chunk);
    transfer->on_chunk = nullptr;
  }
  m_loop->post([loop = OnLoop{m_loop.get(), m_state}, transfer]() mutable {
    abort_transfer(loop, transfer);
    transfer.reset();
    resume_paused(*loop.state->budget);
  });
  if (waiting) waiting(fail("request cancelled"));
  return ok();
}

}  // namespace brassmoor::shell
