#pragma once
#include <cstdint>
#include <string_view>

namespace zorvi::shell::app_context {

// Seeded FNV-1a with a final mix. The build-time packer and the run-time
// lookup must agree on it bit for bit, so both include this one definition.
constexpr std::uint32_t asset_key_hash(std::uint32_t seed, std::string_view key) {
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  // Final mix so that every seed bit reaches the low bits used for slots.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace zorvi::shell::app_context
