#pragma once
// The one way answers and channel messages reach the page: from any thread, queued on the
// main loop, evaluated in the web view only if the page that asked is still the one shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brassmoor::shell {

class PagePort : public std::enable_shared_from_this<PagePort> {
 public:
  // Runs one delivery script in the page (main thread).
  using Evaluate = std::function<void(const std::string& script)>;

  // Main thread, once the web view exists.
  void attach(Evaluate evaluate) { m_evaluate = std::move(evaluate); }

  // Main thread: the page now shown, and the switch to a newly committed document.
  std::uint64_t page() const { return m_page; }
  void next_page() { ++m_page; }

  // Any thread. Always queued, never run inside the caller, so the main loop alone touches
  // the web view and deliveries keep the order in which they were posted. Dropped when
  // `page` is no longer the one shown (or is 0).
  void post(std::uint64_t page, std::string message_text);

 private:
  void deliver(std::uint64_t page, const std::string& message_text);

  Evaluate m_evaluate;
  std::uint64_t m_page = 1;
};

}  // namespace brassmoor::shell
