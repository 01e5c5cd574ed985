// Integers on the transport's wires: signed 32-bit, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A string field of `size` bytes: the text up to its terminator, cut to leave room for one,
// and NUL bytes after it, so that no stale bytes travel or stay behind.
inline void CopyStringField(char *to, const char *from, size_t size) {
  const size_t length = strnlen(from, size - 1);
  std::memmove(to, from, length);
  std::memset(to + length, 0, size - length);
}
