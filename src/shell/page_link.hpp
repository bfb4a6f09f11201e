#pragma once
// The link back to the page that made a call. Each document the web view commits gets a new
// page number; when a call arrives, the endpoint binds the number of the page shown into the
// call's reply and channels, and whatever they send later is evaluated in the web view only if
// that page is still the one shown. From a worker it is queued on the main loop; on the main
// loop's own thread it goes out at once unless earlier deliveries still wait in the queue.
//
// Channels: the page numbers its channels; a command that takes "__CHANNEL__:<n>" opens
// channel n of the calling page. Every message gets the next sequence number of its channel;
// when the backend drops its last reference, the end marker goes out with the number after
// the last message, and the page releases the channel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/ipc.hpp"

namespace brassmoor::shell {

inline constexpr std::string_view k_unanswered_text = "internal error: the command ended without an answer";

// A call's way back: its answer handle and its channels, both bound to the calling page.
struct BoundCall {
  std::shared_ptr<ReplyHandle> reply;
  std::shared_ptr<ChannelOpener> channels;
};

class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  // Runs one delivery script in the page (main thread).
  using Evaluate = std::function<void(const std::string& script)>;

  // Main thread, once the web view exists.
  void attach(Evaluate evaluate) { m_evaluate = std::move(evaluate); }

  // Main thread: the page now shown, and the switch to a newly committed document.
  std::uint64_t page() const { return m_page; }
  void next_page() { ++m_page; }

  // Main thread: the reply and channels of call `request_id` of the page now shown.
  BoundCall bind(std::uint64_t request_id);

  // Any thread. Only the main loop's thread touches the web view, and deliveries keep the
  // order in which they were posted: one posted while the main loop runs on this thread and
  // nothing waits in the queue is evaluated before this returns (a second trip through the
  // loop would add its latency to every awaited call); any other is queued behind those
  // waiting. Dropped when `page` is no longer the one shown (or is 0, no page).
  void post(std::uint64_t page, std::string message_text);
  // The same for a message already written as its delivery script (page_messages.hpp).
  void post_script(std::uint64_t page, std::string script);

  // Any thread: the memory of a large script already delivered, for the next reply to be
  // written in (an empty text when there is none). A multi-megabyte answer written into fresh
  // memory costs the kernel's page faults on top of the copy; a kept buffer is mapped already.
  std::string script_buffer();

  // Channel `id` of `page`. Opening the same channel twice while it is open gives the same
  // channel, so numbers never repeat.
  std::shared_ptr<ProgressChannel> open_channel(std::uint64_t page, std::uint64_t id);

  // One raw channel message with a caller-chosen sequence number; `message` null sends the
  // end marker. Channels use it; the test build uses it to post out of order.
  void post_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t seq, const Json* message);

 private:
  class Channel;
  using ChannelKey = std::pair<std::uint64_t, std::uint64_t>;  // page, channel

  void deliver(std::uint64_t page, const std::string& script);
  // True on the thread that runs the main loop, while it runs, with no delivery queued.
  bool may_deliver_now() const;
  // Main thread, after a delivery: keeps the script's memory when it is a large one.
  void keep_buffer(std::string script);
  void forget(const ChannelKey& key);

  Evaluate m_evaluate;
  std::uint64_t m_page = 1;
  std::atomic<std::uint64_t> m_queued{0};  // deliveries attached to the main loop, not yet gone
  std::mutex m_mutex;
  std::map<ChannelKey, std::weak_ptr<Channel>> m_open;
  std::mutex m_kept_mutex;
  std::string m_kept;  // one script buffer, see script_buffer
};

// The answer handle of one call. Thread-safe; the first answer wins and later ones are
// ignored; a handle dropped without an answer rejects the call, so no promise on the page
// waits forever.
class PageReply final : public ReplyHandle {
 public:
  PageReply(std::shared_ptr<PageLink> link, std::uint64_t page, std::uint64_t request_id)
      : m_link(std::move(link)), m_page(page), m_id(request_id) {}
  ~PageReply() override;

  void resolve(Json value) override;
  void reject(std::string text) override;

 private:
  bool claim() { return !m_answered.exchange(true); }

  std::shared_ptr<PageLink> m_link;
  std::uint64_t m_page;
  std::uint64_t m_id;
  std::atomic<bool> m_answered{false};
};

// The channels of one call's page.
class PageChannels final : public ChannelOpener {
 public:
  PageChannels(std::shared_ptr<PageLink> link, std::uint64_t page) : m_link(std::move(link)), m_page(page) {}

  std::shared_ptr<ProgressChannel> open(std::uint64_t id) override { return m_link->open_channel(m_page, id); }

  // A raw message on channel `channel` of this page (see PageLink::post_channel).
  void post(std::uint64_t channel, std::uint64_t seq, const Json* message) {
    m_link->post_channel(m_page, channel, seq, message);
  }

 private:
  std::shared_ptr<PageLink> m_link;
  std::uint64_t m_page;
};

}  // namespace brassmoor::shell
