// Integers on the transport's wires: signed 32-bit, little-endian.
#pragma once

#include <cstdint>

inline void PutInt32(char *at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(bits >> (8 * i));
}

inline int32_t GetInt32(const char *at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<int32_t>(bits);
}
