#include "shell/page_link.hpp"

#include <glib.h>

#include <utility>

#include "common/glib_handle.hpp"
#include "shell/page_messages.hpp"

namespace brassmoor::shell {

namespace {

// The scripts whose memory is kept: from a megabyte (a smaller buffer is cheap to make) up to
// the largest image preview's (a 4 MiB picture in base64 in its envelope), so an idle window
// holds no more than that.
constexpr std::size_t k_kept_min = std::size_t{1} << 20;
constexpr std::size_t k_kept_max = std::size_t{6} << 20;

struct Delivery {
  std::shared_ptr<PageLink> link;
  std::uint64_t page;
  std::string text;
};

}  // namespace

class PageLink::Channel final : public ProgressChannel {
 public:
  Channel(std::shared_ptr<PageLink> link, ChannelKey key) : m_link(std::move(link)), m_key(key) {}

  ~Channel() override {
    {
      std::lock_guard lock(m_mutex);
      m_link->post_channel(m_key.first, m_key.second, m_next, nullptr);
    }
    m_link->forget(m_key);
  }

  void send(const Json& message) override {
    // Numbering and posting under one lock keeps the queue in sequence order as well.
    std::lock_guard lock(m_mutex);
    m_link->post_channel(m_key.first, m_key.second, m_next++, &message);
  }

 private:
  std::shared_ptr<PageLink> m_link;
  ChannelKey m_key;
  std::mutex m_mutex;
  std::uint64_t m_next = 0;
};

BoundCall PageLink::bind(std::uint64_t request_id) {
  return BoundCall{std::make_shared<PageReply>(shared_from_this(), m_page, request_id),
                   std::make_shared<PageChannels>(shared_from_this(), m_page)};
}

void PageLink::post(std::uint64_t page, std::string message_text) {
  if (page == 0) return;
  post_script(page, delivery_script(message_text));
}

void PageLink::post_script(std::uint64_t page, std::string script) {
  if (page == 0) return;
  if (may_deliver_now()) {
    deliver(page, script);
    keep_buffer(std::move(script));
    return;
  }
  // Counted before it is attached, so a post on the main thread that comes after this one
  // sees it waiting and queues behind it.
  m_queued.fetch_add(1);
  auto* delivery = new Delivery{shared_from_this(), page, std::move(script)};
  // Sources of one priority run in the order they were attached.
  const GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        d->link->deliver(d->page, d->text);
        d->link->keep_buffer(std::move(d->text));
        return G_SOURCE_REMOVE;
      },
      delivery,
      // Also when the source goes without running, so the count never stays up for ever.
      [](gpointer data) {
        auto* d = static_cast<Delivery*>(data);
        d->link->m_queued.fetch_sub(1);
        delete d;
      });
  g_source_attach(source.get(), nullptr);  // the main context holds it from here
}

bool PageLink::may_deliver_now() const {
  return m_queued.load() == 0 && g_main_context_is_owner(g_main_context_default());
}

void PageLink::deliver(std::uint64_t page, const std::string& script) {
  if (!m_evaluate || page != m_page) return;
  m_evaluate(script);
}

std::string PageLink::script_buffer() {
  std::lock_guard lock(m_kept_mutex);
  return std::exchange(m_kept, std::string());
}

void PageLink::keep_buffer(std::string script) {
  if (script.capacity() < k_kept_min || script.capacity() > k_kept_max) return;
  std::lock_guard lock(m_kept_mutex);
  if (script.capacity() > m_kept.capacity()) m_kept = std::move(script);
}

std::shared_ptr<ProgressChannel> PageLink::open_channel(std::uint64_t page, std::uint64_t id) {
  ChannelKey key{page, id};
  std::lock_guard lock(m_mutex);
  if (auto existing = m_open[key].lock()) return existing;
  auto channel = std::make_shared<Channel>(shared_from_this(), key);
  m_open[key] = channel;
  return channel;
}

void PageLink::post_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t seq, const Json* message) {
  if (message == nullptr) return post(page, channel_end(channel, seq));
  post_script(page, channel_message_script(channel, seq, *message));
}

void PageLink::forget(const ChannelKey& key) {
  std::lock_guard lock(m_mutex);
  auto found = m_open.find(key);
  // A channel reopened under the same key in the meantime is alive and stays.
  if (found != m_open.end() && found->second.expired()) m_open.erase(found);
}

PageReply::~PageReply() {
  if (claim()) m_link->post(m_page, reply_rejected(m_id, std::string(k_unanswered_text)));
}

void PageReply::resolve(Json value) {
  if (claim()) m_link->post_script(m_page, reply_resolved_script(m_id, value, m_link->script_buffer()));
}

void PageReply::reject(std::string text) {
  if (claim()) m_link->post(m_page, reply_rejected(m_id, text));
}

}  // namespace brassmoor::shell
