#pragma once
// Reads the JSON text of one message from the page into a Json value, in one pass. The
// updater reads the release manifest with it too, under the record readers' depth limit.
//
// Hand-written on purpose: nlohmann's parser copies every character of a string twice on its
// way in (its token buffer and its error-context buffer) and then copies the finished string
// into the value, which made a 1 MiB argument cost more than its whole trip through WebKit.
// This reader takes runs of plain characters in bulk and moves each string into its value
// once. It accepts exactly what JSON (RFC 8259) allows and what nlohmann accepts: strict
// grammar, UTF-8 only, paired surrogate escapes; numbers get nlohmann's kinds (unsigned,
// integer or floating point), so arguments read the same as before. Objects are
// built in time proportional to their size, whatever their number of keys; a repeated key
// keeps its first place and its last value, as JSON.parse has it.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brassmoor::shell {

// Nesting deeper than this is refused rather than risk the stack: no message of ours nests
// more than a few levels.
inline constexpr int k_max_json_depth = 512;

// The value, or why the text is not one complete JSON value: the first fault and the byte
// offset where it was found, e.g. "nesting deeper than 512 levels at byte 512".
Result<Json> read_json_message(std::string_view text, int max_depth = k_max_json_depth);

// The JSON string whose opening quote is at byte `at` of `text`, its escapes decoded as
// read_json_message decodes them; `at` then stands just past its closing quote. For reading
// one key of a message that was refused as a whole.
Result<std::string> read_json_string_at(std::string_view text, std::size_t& at);

}  // namespace brassmoor::shell
