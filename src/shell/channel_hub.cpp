#include "shell/channel_hub.hpp"

#include "shell/page_messages.hpp"
#include "shell/page_scope.hpp"

namespace brassmoor::shell {

class ChannelHub::Open final : public ProgressChannel {
 public:
  Open(ChannelHub& hub, Key key) : m_hub(hub), m_key(key) {}

  ~Open() override {
    {
      std::lock_guard lock(m_mutex);
      m_hub.post(m_key.first, m_key.second, m_next, nullptr);
    }
    m_hub.forget(m_key);
  }

  void send(const Json& message) override {
    // Numbering and posting under one lock keeps the queue in sequence order as well.
    std::lock_guard lock(m_mutex);
    m_hub.post(m_key.first, m_key.second, m_next++, &message);
  }

 private:
  ChannelHub& m_hub;
  Key m_key;
  std::mutex m_mutex;
  std::uint64_t m_next = 0;
};

std::shared_ptr<ProgressChannel> ChannelHub::open(std::uint64_t id) {
  Key key{current_page(), id};
  std::lock_guard lock(m_mutex);
  if (auto existing = m_open[key].lock()) return existing;
  auto channel = std::make_shared<Open>(*this, key);
  m_open[key] = channel;
  return channel;
}

void ChannelHub::post(std::uint64_t page, std::uint64_t channel, std::uint64_t seq, const Json* message) {
  m_port->post(page, message != nullptr ? channel_message(channel, seq, *message) : channel_end(channel, seq));
}

void ChannelHub::forget(const Key& key) {
  std::lock_guard lock(m_mutex);
  auto found = m_open.find(key);
  // A channel reopened under the same key in the meantime is alive and stays.
  if (found != m_open.end() && found->second.expired()) m_open.erase(found);
}

}  // namespace brassmoor::shell
