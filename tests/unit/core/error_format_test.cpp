/*
 * Fills message templates from lists of typed values with MPIR_Err_format, through one helper that
 * also checks the returned length, and compares the text, including values of the wrong type and
 * buffers that are too small.
 */
#include "mpi/core/error_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The buffer starts full of 'Z', so a missing terminator cannot pass unnoticed. n is the length
// written, and out[n] must be the terminator even when the text was cut.
std::string format(const char *fmt, const std::vector<MPIR_ErrArg> &values, size_t size = 512) {
  std::vector<char> out(size, 'Z');
  const size_t n =
      MPIR_Err_format(out.data(), size, fmt, values.data(), static_cast<int>(values.size()));
  EXPECT_EQ(out[n], '\0');
  return out.data();
}

// In "%s then %d" the int 1 does not fit %s and is not used up, so %d prints 1 and the 2 is left
// over.
TEST(ErrorFormat, FillsEachConversionWithItsTypedValue) {
  const struct {
    const char *fmt;
    std::vector<MPIR_ErrArg> values;
    const char *expected;
  } cases[] = {
      {"ranks[%d] = %d not between 0 and %d",
       {MPIR_ErrArg_of(2), MPIR_ErrArg_of(7), MPIR_ErrArg_of(3)},
       "ranks[2] = 7 not between 0 and 3"},
      {"%d", {MPIR_ErrArg_of(INT_MIN)}, "-2147483648"},
      {"pattern %x in", {MPIR_ErrArg_of(0xea02beafu)}, "pattern ea02beaf in"},
      {"(%lx)", {MPIR_ErrArg_of(MPI_Aint{0x7fff12345678})}, "(7fff12345678)"},
      {"(%lx)", {MPIR_ErrArg_of(MPI_Aint{-1})}, "(ffffffffffffffff)"},
      {"device %s; needs %s",
       {MPIR_ErrArg_of("ch_p4"), MPIR_ErrArg_of("ch_nt_tcp")},
       "device ch_p4; needs ch_nt_tcp"},
      {"name %s", {MPIR_ErrArg_of(static_cast<const char *>(nullptr))}, "name (null)"},
      {"100%% of %d", {MPIR_ErrArg_of(5)}, "100% of 5"},
      // A conversion with no value of its type stays as it stands: no value is ever misread.
      {"missing %d here", {}, "missing %d here"},
      {"wrong %d type", {MPIR_ErrArg_of("text")}, "wrong %d type"},
      {"%s then %d", {MPIR_ErrArg_of(1), MPIR_ErrArg_of(2)}, "%s then 1"},
      {"odd %q and %ld and %", {MPIR_ErrArg_of(4)}, "odd %q and %ld and %"},
      {"", {}, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(format(c.fmt, c.values), c.expected) << c.fmt;
}

// 511 characters plus the terminator fill 512 bytes, and "type " takes 5, which leaves 506 for the
// name.
TEST(ErrorFormat, CutsToTheBufferAndTerminates) {
  const std::string long_name(600, 'n');
  const std::string full = format("type %s", {MPIR_ErrArg_of(long_name.c_str())});
  EXPECT_EQ(full.size(), 511u);
  EXPECT_EQ(full, "type " + long_name.substr(0, 506));
  EXPECT_EQ(format("Rank %d of %d", {MPIR_ErrArg_of(123456), MPIR_ErrArg_of(9)}, 8), "Rank 12");
  EXPECT_EQ(format("abc", {}, 1), "");
}

}  // namespace
