#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace brassmoor {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of `code_point`, which the caller has checked is a scalar value
// (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace brassmoor
