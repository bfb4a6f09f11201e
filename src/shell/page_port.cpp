/*
 * Hands message texts from any thread to the main loop. Each post becomes a one-shot source on the
 * default context, and delivery evaluates the script only while the posting page is still the
 * current one.
 */
#include "shell/page_port.hpp"

#include <glib.h>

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
  // The Delivery holds a shared reference to the port, so the port outlives the queued source. The
  // destroy notify frees the Delivery even if the source never dispatches.
  auto* delivery = new Delivery{shared_from_this(), page, std::move(message_text)};
  // Sources of one priority run in the order they were attached.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        d->port->deliver(d->page, d->text);
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void PagePort::deliver(std::uint64_t page, const std::string& message_text) {
  if (!m_evaluate || page != m_page) return;
  m_evaluate(delivery_script(message_text));
}

}  // namespace brassmoor::shell
