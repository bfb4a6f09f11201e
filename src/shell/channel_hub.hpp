#pragma once
// Per-call progress channels. The page numbers its channels; a command that takes
// "__CHANNEL__:<n>" opens channel n of the calling page. Every message gets the next
// sequence number of its channel; when the backend drops its last reference, the end marker
// goes out with the number after the last message, and the page releases the channel.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ipc/ipc.hpp"
#include "shell/page_port.hpp"

namespace brassmoor::shell {

class ChannelHub final : public ChannelOpener {
 public:
  explicit ChannelHub(std::shared_ptr<PagePort> port) : m_port(std::move(port)) {}

  // Channel `id` of the page the current thread works for (page_scope.hpp). Opening the
  // same channel twice while it is open gives the same channel, so numbers never repeat.
  std::shared_ptr<ProgressChannel> open(std::uint64_t id) override;

  // One raw channel message with a caller-chosen sequence number; `message` null sends the
  // end marker. Channels use it; the test build uses it to post out of order.
  void post(std::uint64_t page, std::uint64_t channel, std::uint64_t seq, const Json* message);

 private:
  class Open;
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // page, channel

  void forget(const Key& key);

  std::shared_ptr<PagePort> m_port;
  std::mutex m_mutex;
  std::map<Key, std::weak_ptr<Open>> m_open;
};

}  // namespace brassmoor::shell
