// What the predefined reduction operations compute, one element (or one value-index pair) at
// a time: apply(inout, in) returns the new inout. An operation combines an element type
// exactly when it has an apply for it, so these overloads are what each operation accepts.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>

#include "mpi/coll/op_elements.h"
#include "mpi/core/fortran_logical.h"

template <typename T>
concept MPIR_Ordered = std::integral<T> || std::floating_point<T>;

// Integer arithmetic runs in an unsigned type of the element's width, at least unsigned int
// so that no promotion to int can overflow; the conversion back wraps.
template <std::integral T>
using MPIR_Wrapping =
    std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;

// A comparison that fails on a NaN takes in: for reals, an unordered pair takes in.
struct MPIR_Max {
  template <MPIR_Ordered T>
  static T apply(T inout, T in) {
    return in <= inout ? inout : in;
  }
};

struct MPIR_Min {
  template <MPIR_Ordered T>
  static T apply(T inout, T in) {
    return in >= inout ? inout : in;
  }
};

// Sum and product of integers (wrapping) and reals; each adds its own complex case.
template <typename Arithmetic>
struct MPIR_Arithmetic {
  template <std::integral T>
  static T apply(T inout, T in) {
    using W = MPIR_Wrapping<T>;
    return static_cast<T>(Arithmetic{}(static_cast<W>(inout), static_cast<W>(in)));
  }
  template <std::floating_point T>
  static T apply(T inout, T in) {
    return Arithmetic{}(inout, in);
  }
};

struct MPIR_Sum : MPIR_Arithmetic<std::plus<>> {
  using MPIR_Arithmetic::apply;
  template <typename Real>
  static MPIR_Complex<Real> apply(MPIR_Complex<Real> inout, MPIR_Complex<Real> in) {
    return {inout.re + in.re, inout.im + in.im};
  }
};

struct MPIR_Prod : MPIR_Arithmetic<std::multiplies<>> {
  using MPIR_Arithmetic::apply;
  // Written out rather than std::complex's product, which recovers infinities differently.
  template <typename Real>
  static MPIR_Complex<Real> apply(MPIR_Complex<Real> inout, MPIR_Complex<Real> in) {
    return {inout.re * in.re - inout.im * in.im, inout.im * in.re + inout.re * in.im};
  }
};

// Truth of an integer or real element; a NaN is false.
template <MPIR_Ordered T>
bool MPIR_Is_true(T x) {
  if constexpr (std::floating_point<T>)
    return x < 0 || x > 0;
  else
    return x != 0;
}

template <typename Connective>
struct MPIR_Logical_op {
  template <MPIR_Ordered T>
  static T apply(T inout, T in) {
    return Connective{}(MPIR_Is_true(inout), MPIR_Is_true(in)) ? T{1} : T{0};
  }
  static MPIR_Logical apply(MPIR_Logical inout, MPIR_Logical in) {
    return {MPIR_Fortran_logical(
        Connective{}(MPIR_Fortran_is_true(inout.word), MPIR_Fortran_is_true(in.word)))};
  }
};
using MPIR_Land = MPIR_Logical_op<std::logical_and<>>;
using MPIR_Lor = MPIR_Logical_op<std::logical_or<>>;
using MPIR_Lxor = MPIR_Logical_op<std::not_equal_to<>>;

// Bit by bit in the element's width; a Fortran LOGICAL is a plain word here.
template <typename Bits>
struct MPIR_Bitwise {
  template <std::integral T>
  static T apply(T inout, T in) {
    return static_cast<T>(Bits{}(inout, in));
  }
  static std::byte apply(std::byte inout, std::byte in) { return Bits{}(inout, in); }
  static MPIR_Logical apply(MPIR_Logical inout, MPIR_Logical in) {
    return {Bits{}(inout.word, in.word)};
  }
};
using MPIR_Band = MPIR_Bitwise<std::bit_and<>>;
using MPIR_Bor = MPIR_Bitwise<std::bit_or<>>;
using MPIR_Bxor = MPIR_Bitwise<std::bit_xor<>>;

// MPI_MAXLOC and MPI_MINLOC combine value-index pairs: the better value wins with its index;
// equal values, or a NaN on either side, keep the value and take the smaller index.
template <typename Better>
struct MPIR_Location {
  template <MPIR_Ordered Value, MPIR_Ordered Index>
  static void apply(Value &value, Index &index, Value in_value, Index in_index) {
    if (!(in_value < value) && !(in_value > value)) {
      if (in_index < index) index = in_index;
    } else if (Better{}(in_value, value)) {
      value = in_value;
      index = in_index;
    }
  }
};
using MPIR_Maxloc = MPIR_Location<std::greater<>>;
using MPIR_Minloc = MPIR_Location<std::less<>>;

template <typename Combination>
concept MPIR_Pairwise = requires(int &value, int &index) {
  Combination::apply(value, index, 0, 0);
};
