#pragma once
#include <span>
#include <string>
#include <string_view>

namespace brassmoor {

// Lower-case hexadecimal, two digits a byte.
std::string hex_lower(std::span<const unsigned char> bytes);

// Standard base64 (RFC 4648) with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace brassmoor
