#pragma once
// Which page (document) a piece of work belongs to. Each document the web view commits gets
// a new number; answers and channel messages carry the number of the page that made the
// call, and the shell drops them once that page is gone. The dispatcher sets it while it
// handles a call, and the task pool carries it to the worker that runs the call's task, so a
// channel opened inside a task reaches the page that asked, never its successor.
#include <cstdint>

namespace brassmoor::shell {

// 0 means no page: whatever is sent under it is dropped.
std::uint64_t current_page();

class PageScope {
 public:
  explicit PageScope(std::uint64_t page);
  ~PageScope();
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;

 private:
  std::uint64_t m_previous;
};

}  // namespace brassmoor::shell
