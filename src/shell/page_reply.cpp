/*
 * Each answer path claims the handle atomically first, so only one reply is ever posted: a
 * resolve, a reject, or the destructor's fallback rejection.
 */
#include "shell/page_reply.hpp"

#include "shell/page_messages.hpp"

namespace brassmoor::shell {

PageReply::~PageReply() {
  if (claim()) m_port->post(m_page, reply_rejected(m_id, std::string(k_unanswered_text)));
}

void PageReply::resolve(Json value) {
  if (claim()) m_port->post(m_page, reply_resolved(m_id, value));
}

void PageReply::reject(std::string text) {
  if (claim()) m_port->post(m_page, reply_rejected(m_id, text));
}

}  // namespace brassmoor::shell
