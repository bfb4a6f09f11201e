#pragma once
// The answer handle of one call from the page. Thread-safe; the first answer wins and later
// ones are ignored; a handle dropped without an answer rejects the call, so no promise on
// the page waits forever.
#include <atomic>
#include <memory>

#include "ipc/ipc.hpp"
#include "shell/page_port.hpp"

namespace brassmoor::shell {

inline constexpr std::string_view k_unanswered_text = "internal error: the command ended without an answer";

class PageReply final : public ReplyHandle {
 public:
  PageReply(std::shared_ptr<PagePort> port, std::uint64_t page, std::uint64_t request_id)
      : m_port(std::move(port)), m_page(page), m_id(request_id) {}
  ~PageReply() override;

  void resolve(Json value) override;
  void reject(std::string text) override;

 private:
  bool claim() { return !m_answered.exchange(true); }

  std::shared_ptr<PagePort> m_port;
  std::uint64_t m_page;
  std::uint64_t m_id;
  std::atomic<bool> m_answered{false};
};

}  // namespace brassmoor::shell
