// The one formatting step of error messages: a catalogue format is filled with typed values.
// No catalogue text is ever handed to printf; the conversions a format may hold are %d (int),
// %x (unsigned), %lx (MPI_Aint) and %s (string), and %% for a percent sign.
#pragma once

#include <cstddef>

#include "mpi.h"

enum class MPIR_ErrArgType : unsigned char { Int, Unsigned, Aint, String };

// One value of a message, tagged with the type its conversion takes.
struct MPIR_ErrArg {
  MPIR_ErrArgType type;
  union {
    int i;
    unsigned u;
    MPI_Aint a;
    const char *s;
  };
};

constexpr MPIR_ErrArg MPIR_ErrArg_of(int v) { return {.type = MPIR_ErrArgType::Int, .i = v}; }
constexpr MPIR_ErrArg MPIR_ErrArg_of(unsigned v) {
  return {.type = MPIR_ErrArgType::Unsigned, .u = v};
}
constexpr MPIR_ErrArg MPIR_ErrArg_of(MPI_Aint v) { return {.type = MPIR_ErrArgType::Aint, .a = v}; }
constexpr MPIR_ErrArg MPIR_ErrArg_of(const char *v) {
  return {.type = MPIR_ErrArgType::String, .s = v};
}

// What a conversion at `at` (which points at a '%') is: its length and the value it takes.
struct MPIR_ErrConversion {
  enum Kind : unsigned char { Value, Percent, Unknown } kind;
  MPIR_ErrArgType takes;  // for Value
  int length;
};

constexpr MPIR_ErrConversion MPIR_Err_conversion(const char *at) {
  switch (at[1]) {
    case 'd':
      return {MPIR_ErrConversion::Value, MPIR_ErrArgType::Int, 2};
    case 'x':
      return {MPIR_ErrConversion::Value, MPIR_ErrArgType::Unsigned, 2};
    case 's':
      return {MPIR_ErrConversion::Value, MPIR_ErrArgType::String, 2};
    case '%':
      return {MPIR_ErrConversion::Percent, MPIR_ErrArgType::Int, 2};
    case 'l':
      if (at[2] == 'x') return {MPIR_ErrConversion::Value, MPIR_ErrArgType::Aint, 3};
      break;
  }
  return {MPIR_ErrConversion::Unknown, MPIR_ErrArgType::Int, 1};
}

// Fills `format` with the values into `out` (`size` bytes, at least 1), cutting the result to
// size - 1 characters and always terminating it. A conversion without a value of its type
// is copied as it stands. Returns the length written.
std::size_t MPIR_Err_format(char *out, std::size_t size, const char *format,
                            const MPIR_ErrArg *values, int count);
