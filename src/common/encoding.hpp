#pragma once
// Byte encodings for text: lower-case hex and base64.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brassmoor {

// Lower-case hexadecimal, two digits a byte.
std::string hex_lower(std::span<const unsigned char> bytes);

// Standard base64 (RFC 4648) with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// The length of base64_encode(bytes) for `size` bytes.
constexpr std::size_t base64_length(std::size_t size) { return 4 * ((size + 2) / 3); }

// Appends base64_encode(bytes) to `out`, growing it once: a large text (a picture as a data
// URL) is written straight into its final string.
void base64_append(std::string& out, std::string_view bytes);

}  // namespace brassmoor
