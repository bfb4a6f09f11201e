/*
 * Stands in for a ProgressChannel. send() always counts the attempt first; in refuses mode it then
 * throws, and otherwise it appends the message. All members are read and written under one mutex,
 * and the accessors return copies. Refused sends therefore show up in attempts() but not in
 * messages().
 */
#pragma once
// A progress channel that keeps every message it is sent, or refuses them all.
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/json.hpp"
#include "lib/ipc.hpp"

namespace brassmoor::testing {

enum class ChannelMode { records, refuses };

class RecordingChannel : public ProgressChannel {
 public:
  explicit RecordingChannel(ChannelMode mode = ChannelMode::records) : m_mode(mode) {}

  void send(const Json& message) override {
    std::lock_guard guard(m_mutex);
    ++m_attempts;
    // The throw comes after the count, so a refused send is still counted.
    if (m_mode == ChannelMode::refuses) throw std::runtime_error("channel closed");
    m_messages.push_back(message);
  }

  std::vector<Json> messages() const {
    std::lock_guard guard(m_mutex);
    return m_messages;
  }
  int attempts() const {
    std::lock_guard guard(m_mutex);
    return m_attempts;
  }

 private:
  ChannelMode m_mode;
  mutable std::mutex m_mutex;
  std::vector<Json> m_messages;
  int m_attempts = 0;
};

}  // namespace brassmoor::testing
