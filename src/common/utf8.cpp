#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace brassmoor {

namespace {

constexpr std::uint64_t k_ones = 0x0101010101010101;
constexpr std::uint64_t k_highs = 0x8080808080808080;

// Eight ASCII bytes, none of them NUL when `nul` refuses it.
bool ascii_word(const unsigned char* at, Utf8Nul nul) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if ((word & k_highs) != 0) return false;
  // A byte below 0x80 turns its high bit on when one is taken away only if it was 0.
  return nul == Utf8Nul::allowed || ((word - k_ones) & k_highs) == 0;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at `s` (Unicode's table of well-formed byte
// sequences), or 0 when it is ill-formed or cut short. `s[0]` is 0x80 or above.
std::size_t sequence_length(const unsigned char* s, std::size_t left) {
  const unsigned char lead = s[0];
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(s[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return 0;
    // No overlong form below U+0800 (E0), no surrogate U+D800..U+DFFF (ED).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return 0;
    // No overlong form below U+10000 (F0), nothing above U+10FFFF (F4).
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::size_t invalid_utf8_offset(std::string_view bytes, Utf8Nul nul) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && ascii_word(s + i, nul)) {
      i += 8;
      continue;
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c == 0 && nul == Utf8Nul::refused) return i;
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(s + i, n - i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace brassmoor
