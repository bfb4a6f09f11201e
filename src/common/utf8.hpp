#pragma once
// Strict UTF-8 checking and encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brassmoor {

// Whether a NUL byte counts as text. Texts that reach us as C strings (a page's message) can
// hold none, so there one is a fault like any ill-formed byte.
enum class Utf8Nul { allowed, refused };

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): the offset of the
// first byte of the first ill-formed or cut-short sequence, or npos when all of `bytes` is
// valid. ASCII runs are checked eight bytes at a time: the page's megabyte messages and the
// answers written back to it are mostly ASCII.
std::size_t invalid_utf8_offset(std::string_view bytes, Utf8Nul nul = Utf8Nul::allowed);

inline bool is_valid_utf8(std::string_view bytes, Utf8Nul nul = Utf8Nul::allowed) {
  return invalid_utf8_offset(bytes, nul) == std::string_view::npos;
}

// Appends the UTF-8 bytes of `code_point`, which the caller has checked is a scalar value
// (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace brassmoor
