#include "net/curl_event_loop.hpp"

#include "net/curl_handles.hpp"

namespace brassmoor {
namespace {

// The longest the loop sleeps in libcurl; libcurl wakes it sooner for its own timers, and a
// post at once.
constexpr int k_poll_ms = 1000;

CURLM* make_multi() {
  ensure_curl_initialised();
  return curl_multi_init();
}

}  // namespace

CurlEventLoop::CurlEventLoop() : m_multi(make_multi()), m_thread([this] { run(); }) {}

CurlEventLoop::~CurlEventLoop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_posted_or_stopping.notify_all();
  if (m_multi) curl_multi_wakeup(m_multi.get());
  m_thread.join();
}

void CurlEventLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(work));
  }
  m_posted_or_stopping.notify_all();
  // A wake-up before the loop sleeps is kept: its next poll returns at once.
  if (m_multi) curl_multi_wakeup(m_multi.get());
}

bool CurlEventLoop::add(CURL* easy, Done done) {
  if (!m_multi || curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) return false;
  m_added[easy] = std::move(done);
  return true;
}

void CurlEventLoop::remove(CURL* easy) {
  auto it = m_added.find(easy);
  if (it == m_added.end()) return;
  curl_multi_remove_handle(m_multi.get(), easy);
  m_added.erase(it);
}

void CurlEventLoop::finish_done_transfers() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message does not outlive the removal.
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    auto it = m_added.find(easy);
    if (it == m_added.end()) continue;
    Done done = std::move(it->second);
    m_added.erase(it);
    curl_multi_remove_handle(m_multi.get(), easy);
    if (done) done(result);
  }
}

void CurlEventLoop::run() {
  for (;;) {
    std::vector<std::function<void()>> work;
    bool stopping = false;
    {
      std::lock_guard lock(m_mutex);
      work.swap(m_posted);
      stopping = m_stopping;
    }
    for (auto& job : work) job();
    if (stopping && work.empty()) break;
    if (!m_multi) {
      // Without a multi handle nothing but posted work can come: wait for it.
      std::unique_lock lock(m_mutex);
      m_posted_or_stopping.wait(lock, [this] { return !m_posted.empty() || m_stopping; });
      continue;
    }
    int running = 0;
    curl_multi_perform(m_multi.get(), &running);
    finish_done_transfers();
    {
      std::lock_guard lock(m_mutex);
      if (!m_posted.empty() || m_stopping) continue;
    }
    curl_multi_poll(m_multi.get(), nullptr, 0, k_poll_ms, nullptr);
  }
  if (!m_multi) return;
  for (auto& [easy, done] : m_added) curl_multi_remove_handle(m_multi.get(), easy);
  m_added.clear();
}

}  // namespace brassmoor
