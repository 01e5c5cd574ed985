/*
 * Converts by explicit length, with no terminator on the Fortran side: "ab" padded to 4 reads back
 * as "ab", while "abc" stored into length 2 leaves "ab" and returns false.
 */
#include "mpi/fortran/strings.h"

#include <cstring>

std::string MPIR_F_string(const char *text, std::size_t length, bool trim_leading) {
  std::size_t begin = 0;
  std::size_t end = length;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (trim_leading)
    while (begin < end && text[begin] == ' ') ++begin;
  return std::string(text + begin, end - begin);
}

bool MPIR_F_store_string(const char *text, char *out, std::size_t length) {
  const std::size_t size = std::strlen(text);
  const std::size_t copied = size < length ? size : length;
  std::memcpy(out, text, copied);
  std::memset(out + copied, ' ', length - copied);
  return size <= length;
}
