#pragma once
// What the shell sends the page, as JSON texts the bridge script (ipc_bridge.js) reads:
//   {"kind":"reply","id":7,"ok":true,"value":...}      {"kind":"reply","id":7,"ok":false,"error":"..."}
//   {"kind":"channel","channel":3,"seq":0,"message":...}  {"kind":"channel","channel":3,"seq":9,"end":true}
#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace brassmoor::shell {

std::string reply_resolved(std::uint64_t id, const Json& value);
std::string reply_rejected(std::uint64_t id, const std::string& text);
std::string channel_message(std::uint64_t channel, std::uint64_t seq, const Json& message);
std::string channel_end(std::uint64_t channel, std::uint64_t seq);

// The script that hands one message text to the bridge. The text travels as a string
// literal and is parsed with JSON.parse on the page, so no answer is ever run as code.
std::string delivery_script(const std::string& message_text);

}  // namespace brassmoor::shell
