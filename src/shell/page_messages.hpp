#pragma once
// What the shell sends the page, as JSON texts the bridge script (ipc_bridge.js) receives:
//   {"kind":"reply","id":7,"ok":true,"value":...}      {"kind":"reply","id":7,"ok":false,"error":"..."}
//   {"kind":"channel","channel":3,"seq":0,"message":...}  {"kind":"channel","channel":3,"seq":9,"end":true}
// Each value is encoded once: the text is JSON that is also a JavaScript expression (U+2028
// and U+2029 escaped), so the delivery script hands it to the page as an object literal.
#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace brassmoor::shell {

std::string reply_resolved(std::uint64_t id, const Json& value);
std::string reply_rejected(std::uint64_t id, const std::string& text);
std::string channel_message(std::uint64_t channel, std::uint64_t seq, const Json& message);
std::string channel_end(std::uint64_t channel, std::uint64_t seq);

// `value` as JSON text that is valid JavaScript: UTF-8 kept as is except U+2028/U+2029, which
// are escaped (older engines end a string literal at them); invalid UTF-8 becomes U+FFFD
// instead of failing the answer.
std::string script_json(const Json& value);

// The script that hands one message text to the bridge. The text is pure JSON data (no
// calls, no names), so evaluating it only builds the value.
std::string delivery_script(const std::string& message_text);

// delivery_script(reply_resolved(...)) and delivery_script(channel_message(...)) written in
// one go, so a large answer is copied once on its way to the page. The reply is written in
// `buffer`'s memory when it has the room (a buffer kept from an earlier delivery, see
// PageLink::script_buffer), so a large one lands in memory already in use.
std::string reply_resolved_script(std::uint64_t id, const Json& value, std::string buffer = {});
std::string channel_message_script(std::uint64_t channel, std::uint64_t seq, const Json& message);

}  // namespace brassmoor::shell
