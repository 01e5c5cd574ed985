// The predefined operations over the basic kinds: what each accepts, integer wrap, reals and
// NaN, the logical and bitwise cases, complex numbers and the widths of this machine's types.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "derived.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "op_fixture.h"

namespace {

using Operators = PredefinedOps;

// The table test runs kinds 0 to 25, so a kind added beyond that range stays untested until this
// count grows.
constexpr int kKinds = 26;

// The kinds each operation combines; every other kind is refused with MPIR_ERR_OP_NOT_DEFINED.
const std::set<int> kOrdered = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 22};
// The ordered kinds plus 3 and 18, which can be added and multiplied but not ranked by MPI_MAX or
// MPI_MIN.
const std::set<int> kArithmetic = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 18, 22};
// The ordered kinds plus 24.
const std::set<int> kLogical = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 22, 24};
// Against the logical set this drops 1, 2 and 22 and adds 7, a kind that only the bitwise
// operations take.
const std::set<int> kBitwise = {0, 4, 5, 6, 7, 8, 9, 10, 11, 24};
const std::set<int> kPairs = {12, 17};  // with the pair types MPI_2INT and MPI_FLOAT_INT

const struct {
  MPI_Op op;
  const char *name;
  // A reference, so rows of one family share one set and an edit to that set changes what is
  // expected of all of them.
  const std::set<int> &kinds;
} kAccepted[] = {
    {MPI_MAX, "MPI_MAX", kOrdered},     {MPI_MIN, "MPI_MIN", kOrdered},
    {MPI_SUM, "MPI_SUM", kArithmetic},  {MPI_PROD, "MPI_PROD", kArithmetic},
    {MPI_LAND, "MPI_LAND", kLogical},   {MPI_LOR, "MPI_LOR", kLogical},
    {MPI_LXOR, "MPI_LXOR", kLogical},   {MPI_BAND, "MPI_BAND", kBitwise},
    {MPI_BOR, "MPI_BOR", kBitwise},     {MPI_BXOR, "MPI_BXOR", kBitwise},
    {MPI_MAXLOC, "MPI_MAXLOC", kPairs}, {MPI_MINLOC, "MPI_MINLOC", kPairs},
};

// A record of a kind that no predefined type has (the derived kinds the constructors make,
// a Fortran INTEGER of 8 bytes); the operations look at nothing but its kind and size.
struct KindRecord {
  explicit KindRecord(int kind) {
    record.kind = static_cast<MPIR_DatatypeKind>(kind);
    record.cookie = MPIR_DATATYPE_COOKIE;
    record.size = 8;
    record.extent = record.ub = 8;
    record.ref_count = 1;
    // Operations receive a datatype as a handle, so the record has to be entered in the handle
    // table before it can be passed to combine.
    record.self = MPIR_FromPointer(&record);
  }
  // The record dies with this object, so its handle must leave the table too, or the table would
  // keep a pointer to dead memory.
  ~KindRecord() { MPIR_RmPointer(record.self); }
  // A copy would carry the same handle, still leading to the first record, and both destructors
  // would remove it.
  KindRecord(const KindRecord &) = delete;
  KindRecord &operator=(const KindRecord &) = delete;
  MPIR_Datatype record{};
};

// The first predefined type of the kind, else 0.
MPI_Datatype predefined_of_kind(int kind) {
  // Handles count from 1 and the last one is included. Each result is dereferenced unchecked, so
  // the predefined types must already be set up, as the fixture does.
  for (MPI_Datatype handle = 1; handle <= MPIR_PREDEFINED_TYPES; ++handle)
    if (record_of(handle)->kind == kind) return handle;
  return MPI_DATATYPE_NULL;
}

// Crosses 26 kinds with 12 operations, 312 cases. For accepted pairs only the absence of an error
// is checked; the values are left to the tests below.
TEST_F(Operators, EachOperationAcceptsItsKindsAndRefusesTheRest) {
  for (int kind = 0; kind < kKinds; ++kind) {
    // Built on every pass, even when a predefined type is used instead, because its handle must
    // stay valid until all rows have run.
    KindRecord made(kind);
    const MPI_Datatype predefined = predefined_of_kind(kind);
    // The predefined type is preferred because the location operations need a real pair layout,
    // which the bare record lacks.
    const MPI_Datatype type = predefined != MPI_DATATYPE_NULL ? predefined : made.record.self;
    for (const auto &row : kAccepted) {
      SCOPED_TRACE(std::string(row.name) + " over kind " + std::to_string(kind));
      if (row.kinds.count(kind) != 0) {
        // One element is combined, and 64 bytes leave room for the widest type used here.
        std::vector<unsigned char> in(64, 0x11), inout(64, 0x22);
        // Both records of failure outlast a call, so a refusal by an earlier row would otherwise
        // be counted against this one.
        g_raised.clear();
        MPIR_Op_error = 0;
        combine(row.op, type, in.data(), inout.data(), 1);
        EXPECT_TRUE(g_raised.empty());
        EXPECT_EQ(MPIR_Op_error, 0);
      } else {
        expect_refused(row.op, row.name, type, 1);
      }
    }
  }
}

TEST_F(Operators, AnUnsupportedKindIsRefusedBeforeAnyElement) {
  // With a count of 0 there is no element to trip over, so the error can only come from a check of
  // the kind made ahead of the loop.
  expect_refused(MPI_SUM, "MPI_SUM", MPI_LONG_LONG_INT, 0);
  expect_refused(MPI_BAND, "MPI_BAND", MPI_DOUBLE, 0);
  // The comparison is exact, including the blank at the end of the message.
  EXPECT_EQ(std::string(Get_error_string(MPIR_ERR_OP_NOT_DEFINED)),
            "MPI_Op operation not defined for this datatype ");
}

// Derived types are looked into by the location operations only.
TEST_F(Operators, TheElementwiseOperationsRefuseDerivedTypes) {
  // Four plain ints could be summed one by one, yet the type is refused because its own kind is
  // not one of the accepted ones.
  const MPI_Datatype ints = make_contiguous(record_of(MPI_INT), 4);
  expect_refused(MPI_SUM, "MPI_SUM", ints, 1);
  expect_refused(MPI_MAX, "MPI_MAX", MPI_2INT, 1);
  // MPI_Type_free takes the address of the handle, and the const one cannot be passed.
  MPI_Datatype handle = ints;
  EXPECT_EQ(MPI_Type_free(&handle), MPI_SUCCESS);
}

// Signed overflow is undefined in C++, so the operations must not rely on plain signed arithmetic.
// INT_MIN times -1 is 2^31, which wraps back to INT_MIN, and 65536 squared is 2^32, whose low 32
// bits are 0.
TEST_F(Operators, IntegersWrapInTheirOwnWidth) {
  EXPECT_EQ(combined<int>(MPI_SUM, MPI_INT, {INT_MAX, INT_MIN}, {1, -1}),
            (std::vector<int>{INT_MIN, INT_MAX}));
  EXPECT_EQ(combined<int>(MPI_PROD, MPI_INT, {INT_MIN, 65536}, {-1, 65536}),
            (std::vector<int>{INT_MIN, 0}));
  // The second elements show that the high word takes part: 2^32 + 2^32 is 2^33, where a 4-byte
  // sum would give 0.
  EXPECT_EQ(combined<long>(MPI_SUM, MPI_LONG, {LONG_MAX, 1L << 32}, {1, 1L << 32}),
            (std::vector<long>{LONG_MIN, 1L << 33}));
  EXPECT_EQ(combined<long>(MPI_PROD, MPI_LONG, {LONG_MIN, 1L << 31}, {-1, 1L << 31}),
            (std::vector<long>{LONG_MIN, 1L << 62}));
  EXPECT_EQ(combined<short>(MPI_SUM, MPI_SHORT, {SHRT_MAX}, {1}), std::vector<short>{SHRT_MIN});
  EXPECT_EQ(combined<short>(MPI_PROD, MPI_SHORT, {-32768}, {-1}), std::vector<short>{-32768});
  EXPECT_EQ(combined<signed char>(MPI_SUM, MPI_CHAR, {127}, {1}), std::vector<signed char>{-128});
  EXPECT_EQ(combined<unsigned char>(MPI_PROD, MPI_UNSIGNED_CHAR, {16}, {16}),
            std::vector<unsigned char>{0});
  // Promoted to int, 65535 * 65535 would overflow.
  EXPECT_EQ(combined<unsigned short>(MPI_PROD, MPI_UNSIGNED_SHORT, {65535}, {65535}),
            std::vector<unsigned short>{1});
  EXPECT_EQ(combined<unsigned>(MPI_SUM, MPI_UNSIGNED, {UINT_MAX}, {2}), std::vector<unsigned>{1});
  EXPECT_EQ(combined<unsigned long>(MPI_PROD, MPI_UNSIGNED_LONG, {ULONG_MAX}, {ULONG_MAX}),
            std::vector<unsigned long>{1});
}

// The same byte 0xff is -1 as MPI_CHAR and loses to 1, but is 255 as MPI_UNSIGNED_CHAR and wins.
// Read as signed, ULONG_MAX would be -1 and wrongly win MPI_MIN.
TEST_F(Operators, ComparisonsFollowTheElementsSignedness) {
  EXPECT_EQ(combined<signed char>(MPI_MAX, MPI_CHAR, {-1, 5}, {1, -7}),
            (std::vector<signed char>{1, 5}));
  EXPECT_EQ(combined<unsigned char>(MPI_MAX, MPI_UNSIGNED_CHAR, {0xff, 5}, {1, 0x80}),
            (std::vector<unsigned char>{0xff, 0x80}));
  EXPECT_EQ(combined<unsigned long>(MPI_MIN, MPI_UNSIGNED_LONG, {ULONG_MAX, 3}, {1UL << 40, 9}),
            (std::vector<unsigned long>{1UL << 40, 3}));
  EXPECT_EQ(combined<long>(MPI_MIN, MPI_LONG, {-(1L << 40), 0}, {1, -(1L << 35)}),
            (std::vector<long>{-(1L << 40), -(1L << 35)}));
}

TEST_F(Operators, LongDoubleKeepsItsPrecision) {
  // Where long double is no wider than double the test would prove nothing, so it does not compile
  // there.
  static_assert(LDBL_MANT_DIG > DBL_MANT_DIG);
  const long double small = LDBL_EPSILON;
  const std::vector<long double> sum =
      combined<long double>(MPI_SUM, MPI_LONG_DOUBLE, {1}, {small});
  EXPECT_EQ(sum[0], 1.0L + small);
  // A sum passed through double would round the small term away and leave exactly 1.
  EXPECT_NE(sum[0], 1.0L);
  EXPECT_EQ(combined<long double>(MPI_MAX, MPI_LONG_DOUBLE, {1}, {1.0L + small})[0], 1.0L + small);
}

// The rule depends on the side: inout stays only if it compares as better, and a comparison with
// NaN is false. So 1 with an incoming NaN becomes NaN, while NaN with an incoming 2 becomes 2.
TEST_F(Operators, ANaNInInvecWinsMaxAndMin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (MPI_Op op : {MPI_MAX, MPI_MIN}) {
    SCOPED_TRACE(op);
    const std::vector<float> got = combined<float>(op, MPI_FLOAT, {1, nan, nan}, {nan, 2, nan});
    // NaN is unequal to itself, so these elements cannot be checked by comparing whole vectors.
    EXPECT_TRUE(std::isnan(got[0]));
    EXPECT_EQ(got[1], 2.0f);
    EXPECT_TRUE(std::isnan(got[2]));
  }
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(combined<double>(MPI_MAX, MPI_DOUBLE, {dnan, 1, 3}, {-4, 2, 2}),
            (std::vector<double>{-4, 2, 3}));
  EXPECT_EQ(combined<double>(MPI_MIN, MPI_DOUBLE, {dnan, 1, 3}, {-4, 2, 2}),
            (std::vector<double>{-4, 1, 2}));
}

// NaN counts as false here, although C++ converts it to true: NaN or 0 gives 0, NaN or 1 gives 1.
// Results are written as 1 or 0, never as an operand, so 0x80 or 0 gives 1.
TEST_F(Operators, LogicalOperationsOverRealsAndIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> inout = {2.5, 0.0, nan, nan, -0.0};
  const std::vector<double> in = {-1.0, 7.0, 1.0, 0.0, 0.0};
  EXPECT_EQ(combined(MPI_LAND, MPI_DOUBLE, inout, in), (std::vector<double>{1, 0, 0, 0, 0}));
  EXPECT_EQ(combined(MPI_LOR, MPI_DOUBLE, inout, in), (std::vector<double>{1, 1, 1, 0, 0}));
  EXPECT_EQ(combined(MPI_LXOR, MPI_DOUBLE, inout, in), (std::vector<double>{0, 1, 1, 0, 0}));
  EXPECT_EQ(combined<int>(MPI_LAND, MPI_INT, {-3, 0, 4}, {8, 5, 0}), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(combined<int>(MPI_LXOR, MPI_INT, {-3, 0, 4}, {8, 5, 0}), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(combined<unsigned char>(MPI_LOR, MPI_UNSIGNED_CHAR, {0, 0}, {0x80, 0}),
            (std::vector<unsigned char>{1, 0}));
}

// A LOGICAL is true only as the probed .TRUE., and is written as .TRUE. or .FALSE.
TEST_F(Operators, FortranLogicalsFollowTheProbedValues) {
  EXPECT_EQ(MPIR_Fortran_true, 1);  // gfortran
  // The third element is nonzero but not the probed value, so -1 and 1 gives 0.
  EXPECT_EQ(combined<int>(MPI_LAND, MPI_LOGICAL, {1, 1, -1}, {1, 0, 1}),
            (std::vector<int>{1, 0, 0}));

  // Set by hand to imitate a compiler whose .TRUE. is -1. Nothing is restored here, since the
  // fixture probes both values again in each SetUp.
  MPIR_Fortran_true = -1;
  MPIR_Fortran_false = 0;
  const std::vector<int> inout = {1, -1, -1, 0};
  const std::vector<int> in = {0, -1, 0, 5};
  // In the first element 1 is no longer true, so 1 or 0 gives 0; in the last, 0 or 5 gives 0 too.
  EXPECT_EQ(combined(MPI_LOR, MPI_LOGICAL, inout, in), (std::vector<int>{0, -1, -1, 0}));
  EXPECT_EQ(combined(MPI_LAND, MPI_LOGICAL, inout, in), (std::vector<int>{0, -1, 0, 0}));
  EXPECT_EQ(combined(MPI_LXOR, MPI_LOGICAL, inout, in), (std::vector<int>{0, 0, -1, 0}));
  // The bitwise operations take the words as they are.
  EXPECT_EQ(combined<int>(MPI_BAND, MPI_LOGICAL, {0b1100}, {0b1010}), std::vector<int>{0b1000});
  EXPECT_EQ(combined<int>(MPI_BXOR, MPI_LOGICAL, {-1}, {1}), std::vector<int>{-2});
}

TEST_F(Operators, BitwiseOperationsInTheElementsWidth) {
  const std::vector<unsigned char> bytes_inout = {0xf0, 0x0f}, bytes_in = {0x3c, 0xff};
  EXPECT_EQ(combined(MPI_BAND, MPI_BYTE, bytes_inout, bytes_in),
            (std::vector<unsigned char>{0x30, 0x0f}));
  EXPECT_EQ(combined(MPI_BOR, MPI_BYTE, bytes_inout, bytes_in),
            (std::vector<unsigned char>{0xfc, 0xff}));
  EXPECT_EQ(combined(MPI_BXOR, MPI_BYTE, bytes_inout, bytes_in),
            (std::vector<unsigned char>{0xcc, 0xf0}));
  EXPECT_EQ(combined<short>(MPI_BXOR, MPI_SHORT, {-1, 0x00ff}, {0x0f0f, 0x0ff0}),
            (std::vector<short>{static_cast<short>(0xf0f0), 0x0f0f}));
  // Bit 63 survives only if all eight bytes are combined.
  EXPECT_EQ(combined<unsigned long>(MPI_BOR, MPI_UNSIGNED_LONG, {1UL << 63}, {1}),
            std::vector<unsigned long>{(1UL << 63) | 1});
}

// The operands are exact in float as well, so equality is a fair check. For (1+2i)(3+4i) the parts
// are 3-8 = -5 and 4+6 = 10; an in-place product that overwrote the real part first would get -5*4
// + 2*3 = -14 for the imaginary one.
template <typename Real>
void expect_complex(MPI_Datatype type) {
  using C = std::complex<Real>;  // laid out as the real part, then the imaginary part
  const std::vector<C> inout = {{1, 2}, {-2, 0.5}}, in = {{3, 4}, {4, -1}};
  EXPECT_EQ(combined(MPI_SUM, type, inout, in), (std::vector<C>{{4, 6}, {2, -0.5}}));
  EXPECT_EQ(combined(MPI_PROD, type, inout, in), (std::vector<C>{{-5, 10}, {-7.5, 4}}));
}

TEST_F(Operators, ComplexNumbersAddAndMultiplyAsPairs) {
  expect_complex<float>(MPI_COMPLEX);
  expect_complex<double>(MPI_DOUBLE_COMPLEX);
}

TEST_F(Operators, LongIsCombinedInEightBytes) {
  static_assert(sizeof(long) == 8);
  // 0xffffffff + 1 must carry into the upper half and give 2^32; in four bytes it would be 0.
  EXPECT_EQ(combined<long>(MPI_SUM, MPI_LONG, {0xffffffffL, 1L << 40, 7}, {1, 1L << 40, -8}),
            (std::vector<long>{1L << 32, 1L << 41, -1}));
  EXPECT_EQ(combined<long>(MPI_MAX, MPI_LONG, {1L << 40, -1}, {(1L << 40) + 1, -(1L << 40)}),
            (std::vector<long>{(1L << 40) + 1, -1}));
}

// A Fortran compiler with 8-byte INTEGER and REAL: MPI_REAL becomes a double, while the
// Fortran kinds whose element no operation has at that width are refused, never walked as
// 4-byte words.
TEST_F(Operators, FortranTypesOfAnotherWidth) {
  // Must come first, since the sizes are probed at start-up. It tears the types and operations
  // down and builds them again under the same handles.
  restart(probe_integer8);

  EXPECT_EQ(combined<double>(MPI_SUM, MPI_REAL, {1.5, 2}, {2, 0.25}),
            (std::vector<double>{3.5, 2.25}));
  expect_refused(MPI_SUM, "MPI_SUM", MPI_INTEGER, 1);
  expect_refused(MPI_SUM, "MPI_SUM", MPI_COMPLEX, 1);
  expect_refused(MPI_LAND, "MPI_LAND", MPI_LOGICAL, 1);
  expect_refused(MPI_BOR, "MPI_BOR", MPI_LOGICAL, 1);
}

}  // namespace
