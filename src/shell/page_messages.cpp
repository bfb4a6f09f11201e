#include "shell/page_messages.hpp"

namespace brassmoor::shell {

namespace {

// ASCII-only output: no raw U+2028/U+2029 and nothing that could end the literal early;
// invalid UTF-8 inside a value becomes U+FFFD instead of failing the answer.
std::string dump(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string reply_resolved(std::uint64_t id, const Json& value) {
  return dump(Json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", value}});
}

std::string reply_rejected(std::uint64_t id, const std::string& text) {
  return dump(Json{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", text}});
}

std::string channel_message(std::uint64_t channel, std::uint64_t seq, const Json& message) {
  return dump(Json{{"kind", "channel"}, {"channel", channel}, {"seq", seq}, {"message", message}});
}

std::string channel_end(std::uint64_t channel, std::uint64_t seq) {
  return dump(Json{{"kind", "channel"}, {"channel", channel}, {"seq", seq}, {"end", true}});
}

std::string delivery_script(const std::string& message_text) {
  return "window.__BRASSMOOR_IPC_RECEIVE__(" + dump(Json(message_text)) + ");";
}

}  // namespace brassmoor::shell
