// The payload of the n-th message of a sender under a type, as transport_rank sends and
// checks it: the sequence number in the first 4 bytes (little-endian, when there are 4),
// a pattern of sender, type and sequence in the others.
#pragma once

#include <cstring>
#include <string>

namespace transport_test {

inline unsigned char PatternByte(int source, int type, int seq, int i) {
  return static_cast<unsigned char>(source * 131 + type * 31 + seq * 7 + i);
}

inline std::string Payload(int source, int type, int seq, int length) {
  std::string data(static_cast<size_t>(length), '\0');
  for (int i = 0; i < length; ++i)
    data[static_cast<size_t>(i)] = static_cast<char>(PatternByte(source, type, seq, i));
  for (int i = 0; i < 4 && i < length; ++i)
    data[static_cast<size_t>(i)] = static_cast<char>(seq >> (8 * i));
  return data;
}

}  // namespace transport_test
