#pragma once
// The perfect-hash layout of the asset table ("hash and displace"): a key picks a bucket
// with seed 0; the bucket's displacement, found at build time, is the seed that sends every
// key of the bucket to its own slot. The generator and the running program share these
// functions, so a key is found with one hash and one comparison.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brassmoor::config {

// FNV-1a over the key with the seed folded in, then a finalising mix so that consecutive
// seeds scatter the keys independently.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

constexpr std::size_t asset_bucket_count(std::size_t keys) { return keys == 0 ? 0 : (keys + 1) / 2; }

constexpr std::size_t asset_bucket(std::string_view key, std::size_t buckets) {
  return static_cast<std::size_t>(asset_key_hash(key, 0) % buckets);
}

constexpr std::size_t asset_slot(std::string_view key, std::uint32_t displacement, std::size_t slots) {
  return static_cast<std::size_t>(asset_key_hash(key, displacement) % slots);
}

}  // namespace brassmoor::config
