#pragma once
// The one way answers and channel messages reach the page: from any thread, posted to the
// main loop, evaluated in the web view only if the page that asked is still the one shown.
#include <cstdint>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace brassmoor::shell {

class PagePort : public std::enable_shared_from_this<PagePort> {
 public:
  // Main thread. The view is borrowed: the port lives as long as the process.
  void attach(WebKitWebView* view) { m_view = view; }

  // Main thread: the page now shown, and the switch to a newly committed document.
  std::uint64_t page() const { return m_page; }
  void next_page() { ++m_page; }

  // Any thread. Dropped when `page` is no longer the one shown (or is 0).
  void post(std::uint64_t page, std::string message_text);

 private:
  void deliver(std::uint64_t page, const std::string& message_text);

  WebKitWebView* m_view = nullptr;
  std::uint64_t m_page = 1;
};

}  // namespace brassmoor::shell
