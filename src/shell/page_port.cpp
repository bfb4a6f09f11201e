#include "shell/page_port.hpp"

#include <webkit2/webkit2.h>

#include "shell/page_messages.hpp"

namespace brassmoor::shell {

namespace {

struct Delivery {
  std::shared_ptr<PagePort> port;
  std::uint64_t page;
  std::string text;
};

}  // namespace

void PagePort::post(std::uint64_t page, std::string message_text) {
  if (page == 0) return;
  auto* delivery = new Delivery{shared_from_this(), page, std::move(message_text)};
  // GLib queues this on the main context (or runs it at once when called on the main thread).
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        d->port->deliver(d->page, d->text);
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

void PagePort::deliver(std::uint64_t page, const std::string& message_text) {
  if (m_view == nullptr || page != m_page) return;
  std::string script = delivery_script(message_text);
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace brassmoor::shell
