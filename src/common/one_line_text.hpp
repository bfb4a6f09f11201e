#pragma once
// Names from outside (zip entries, manifest entries, URLs) quoted inside an error text: their
// control characters are escaped so that every error text stays one line.
#include <string>
#include <string_view>

namespace brassmoor {

// Tab, line feed and carriage return as \t \n \r; other bytes below 0x20 and DEL as \xNN.
// Everything else, backslashes and UTF-8 included, is kept.
std::string escape_control_chars(std::string_view text);

}  // namespace brassmoor
