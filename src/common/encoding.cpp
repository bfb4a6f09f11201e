#include "common/encoding.hpp"

#include <openssl/evp.h>

#include <algorithm>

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

void base64_append(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + base64_length(bytes.size()));
  // Encoded block by block through a buffer that stays in the cache: resizing `out` first
  // would zero the whole output only to write it again.
  constexpr std::size_t k_block_in = 3 * 4096;
  unsigned char block[base64_length(k_block_in) + 1];  // EVP_EncodeBlock ends with a NUL
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += k_block_in) {
    const std::size_t size = std::min(k_block_in, bytes.size() - at);
    // EVP_EncodeBlock writes no line breaks, unlike the EVP_Encode* stream functions.
    const int written = EVP_EncodeBlock(block, in + at, static_cast<int>(size));
    out.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(written));
  }
}

}  // namespace brassmoor
