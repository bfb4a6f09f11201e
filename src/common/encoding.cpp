#include "common/encoding.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace brassmoor {

std::string hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

namespace {

constexpr char k_base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two digits for every 12 bits. Written here rather than taken from OpenSSL or GLib: their
// encoders go one digit at a time, and a picture preview (4 MiB) spends most of its time there.
struct DigitPairs {
  char pairs[4096][2];
  constexpr DigitPairs() : pairs() {
    for (int i = 0; i < 4096; ++i) {
      pairs[i][0] = k_base64_digits[i >> 6];
      pairs[i][1] = k_base64_digits[i & 63];
    }
  }
};
constexpr DigitPairs k_pairs;

// Encodes whole groups of three bytes; answers the number of digits written (4 per group).
// Two groups at a time come from one 8-byte load (their six bytes are its top 48 bits) and go
// out as one 8-byte store; the load reads two bytes past them, so a third group must follow.
std::size_t encode_groups(const unsigned char* in, std::size_t groups, char* out) {
  std::size_t g = 0;
  for (; g + 3 <= groups; g += 2, in += 6, out += 8) {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    char digits[8];
    std::memcpy(digits, k_pairs.pairs[word >> 52], 2);
    std::memcpy(digits + 2, k_pairs.pairs[(word >> 40) & 0xFFF], 2);
    std::memcpy(digits + 4, k_pairs.pairs[(word >> 28) & 0xFFF], 2);
    std::memcpy(digits + 6, k_pairs.pairs[(word >> 16) & 0xFFF], 2);
    std::memcpy(out, digits, sizeof digits);
  }
  for (; g < groups; ++g, in += 3, out += 4) {
    const unsigned value = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | unsigned{in[2]};
    std::memcpy(out, k_pairs.pairs[value >> 12], 2);
    std::memcpy(out + 2, k_pairs.pairs[value & 0xFFF], 2);
  }
  return groups * 4;
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + base64_length(bytes.size()));
  // Encoded block by block through a buffer that stays in the cache: resizing `out` first
  // would zero the whole output only to write it again.
  constexpr std::size_t k_block_groups = 4096;
  char block[k_block_groups * 4];
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t groups = bytes.size() / 3;
  while (groups > 0) {
    const std::size_t now = std::min(groups, k_block_groups);
    out.append(block, encode_groups(in, now, block));
    in += now * 3;
    groups -= now;
  }
  // The last one or two bytes, with padding.
  const std::size_t rest = bytes.size() % 3;
  if (rest == 0) return;
  const unsigned value = (unsigned{in[0]} << 16) | (rest == 2 ? unsigned{in[1]} << 8 : 0U);
  out.push_back(k_base64_digits[value >> 18]);
  out.push_back(k_base64_digits[(value >> 12) & 63]);
  out.push_back(rest == 2 ? k_base64_digits[(value >> 6) & 63] : '=');
  out.push_back('=');
}

}  // namespace brassmoor
