#pragma once
// One libcurl multi handle, driven by one thread of its own: every transfer added to it runs
// on that thread, however many there are, and an idle or paused transfer costs a socket and
// its buffers, not a thread.
//
// Other threads reach the loop only through `post`, which wakes it; the work then runs on the
// loop's thread between two turns of libcurl, where adding, removing, pausing and resuming
// handles is allowed. libcurl's callbacks of the added handles run on that thread too.
// Nothing here knows what a transfer is for: the page's fetches drive theirs on it, and any
// other set of transfers can be driven the same way.
#include <curl/curl.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/c_handle.hpp"

namespace brassmoor {

class CurlEventLoop {
 public:
  // Called on the loop's thread once the transfer has ended, with libcurl's result; the
  // handle has been taken off the loop by then and may be set up and added again.
  using Done = std::function<void(CURLcode)>;

  CurlEventLoop();
  // Runs the work already posted, takes every handle still added off the loop (their Done is
  // not called) and joins the thread.
  ~CurlEventLoop();
  CurlEventLoop(const CurlEventLoop&) = delete;
  CurlEventLoop& operator=(const CurlEventLoop&) = delete;

  // From any thread: runs `work` on the loop's thread soon, in the order posted.
  void post(std::function<void()> work);

  // On the loop's thread only. False when libcurl refuses the handle.
  bool add(CURL* easy, Done done);
  // Takes a handle off the loop without calling its Done; nothing when it is not on it.
  void remove(CURL* easy);
  bool on_loop_thread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void run();
  void finish_done_transfers();

  CHandle<CURLM, curl_multi_cleanup> m_multi;
  std::map<CURL*, Done> m_added;  // loop thread only

  std::mutex m_mutex;  // guards the two below
  std::vector<std::function<void()>> m_posted;
  bool m_stopping = false;
  std::condition_variable m_posted_or_stopping;  // only waited on when there is no multi handle

  std::thread m_thread;  // last: starts once everything above is made
};

}  // namespace brassmoor
