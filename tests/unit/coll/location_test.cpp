// MPI_MAXLOC and MPI_MINLOC: the location rule, the pair layouts of the predefined pair types
// and of structs built by a program, each walked by its own record, and the shapes refused.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "derived.h"
#include "mpi.h"
#include "op_fixture.h"

namespace {

using Locations = PredefinedOps;

template <typename Value, typename Index>
struct Pair {
  Value value;
  Index index;
  bool operator==(const Pair &) const = default;
};

// Where a type keeps the value and the index of each pair, and the distance between pairs.
struct Layout {
  MPI_Aint value_at, index_at, stride;
};

constexpr unsigned char kUntouched = 0xab;

// A buffer of exactly pairs.size() strides, so that ASan sees a walk past its end; every byte
// outside the slots is kUntouched.
template <typename V, typename I>
std::vector<unsigned char> lay_out(const Layout &layout, const std::vector<Pair<V, I>> &pairs) {
  std::vector<unsigned char> bytes(pairs.size() * layout.stride, kUntouched);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::memcpy(&bytes[i * layout.stride + layout.value_at], &pairs[i].value, sizeof(V));
    std::memcpy(&bytes[i * layout.stride + layout.index_at], &pairs[i].index, sizeof(I));
  }
  return bytes;
}

template <typename V, typename I>
std::vector<Pair<V, I>> read_back(const Layout &layout, const std::vector<unsigned char> &bytes) {
  std::vector<Pair<V, I>> pairs(bytes.size() / layout.stride);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::memcpy(&pairs[i].value, &bytes[i * layout.stride + layout.value_at], sizeof(V));
    std::memcpy(&pairs[i].index, &bytes[i * layout.stride + layout.index_at], sizeof(I));
  }
  return pairs;
}

// The bytes outside the value and index slots.
template <typename V, typename I>
std::vector<unsigned char> gaps(const Layout &layout, const std::vector<unsigned char> &bytes) {
  std::vector<unsigned char> rest;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const MPI_Aint in_pair = static_cast<MPI_Aint>(at) % layout.stride;
    const bool in_value =
        in_pair >= layout.value_at && in_pair < layout.value_at + MPI_Aint{sizeof(V)};
    const bool in_index =
        in_pair >= layout.index_at && in_pair < layout.index_at + MPI_Aint{sizeof(I)};
    if (!in_value && !in_index) rest.push_back(bytes[at]);
  }
  return rest;
}

// Four pairs through both operations: in wins, inout wins, a tie won by in's smaller index, a
// tie kept by inout's smaller index. `low` and `high` differ only in the full width of V.
template <typename V, typename I>
void expect_pairs(MPI_Datatype type, const Layout &layout, V low, V high) {
  using P = Pair<V, I>;
  const std::vector<P> inout = {{low, 5}, {high, 1}, {low, 9}, {high, 0}};
  const std::vector<P> in = {{high, 7}, {low, 3}, {low, 2}, {high, 4}};
  const std::vector<P> maxloc = {{high, 7}, {high, 1}, {low, 2}, {high, 0}};
  const std::vector<P> minloc = {{low, 5}, {low, 3}, {low, 2}, {high, 0}};
  for (const auto &[op, expected] :
       {std::pair{MPI_MAXLOC, maxloc}, std::pair{MPI_MINLOC, minloc}}) {
    SCOPED_TRACE(op == MPI_MAXLOC ? "MPI_MAXLOC" : "MPI_MINLOC");
    std::vector<unsigned char> in_bytes = lay_out(layout, in);
    std::vector<unsigned char> inout_bytes = lay_out(layout, inout);
    const std::vector<unsigned char> in_before = in_bytes;
    g_raised.clear();
    combine(op, type, in_bytes.data(), inout_bytes.data(), static_cast<int>(inout.size()));
    EXPECT_TRUE(g_raised.empty());
    EXPECT_TRUE((read_back<V, I>(layout, inout_bytes) == expected));
    EXPECT_EQ(in_bytes, in_before);
    const std::vector<unsigned char> rest = gaps<V, I>(layout, inout_bytes);
    EXPECT_EQ(rest, std::vector<unsigned char>(rest.size(), kUntouched));
  }
}

TEST_F(Locations, TiesKeepTheValueAndTakeTheSmallerIndex) {
  using P = Pair<int, int>;
  const Layout two_ints{0, 4, 8};
  std::vector<unsigned char> inout = lay_out<int, int>(two_ints, {{5, 7}, {4, 1}});
  std::vector<unsigned char> in = lay_out<int, int>(two_ints, {{5, 3}, {9, 8}});
  combine(MPI_MAXLOC, MPI_2INT, in.data(), inout.data(), 2);
  EXPECT_TRUE((read_back<int, int>(two_ints, inout) == std::vector<P>{{5, 3}, {9, 8}}));

  // A NaN on either side is a tie: the value stays, the smaller index wins.
  using D = Pair<double, int>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Layout double_int{0, 8, 16};
  for (MPI_Op op : {MPI_MAXLOC, MPI_MINLOC}) {
    std::vector<unsigned char> d_inout = lay_out<double, int>(double_int, {{1.0, 5}, {nan, 1}});
    std::vector<unsigned char> d_in = lay_out<double, int>(double_int, {{nan, 2}, {3.0, 0}});
    combine(op, MPI_DOUBLE_INT, d_in.data(), d_inout.data(), 2);
    const std::vector<D> got = read_back<double, int>(double_int, d_inout);
    EXPECT_EQ(got[0].value, 1.0);
    EXPECT_EQ(got[0].index, 2);
    EXPECT_TRUE(std::isnan(got[1].value));
    EXPECT_EQ(got[1].index, 0);
  }
  EXPECT_TRUE(g_raised.empty());
}

// The predefined pair types, laid out as their C structs on this machine: an 8-byte long, a
// 16-byte long double.
TEST_F(Locations, ThePredefinedPairTypes) {
  expect_pairs<float, int>(MPI_FLOAT_INT, {0, 4, 8}, 1.5f, 2.5f);
  expect_pairs<double, int>(MPI_DOUBLE_INT, {0, 8, 16}, 1.5, 2.5);
  expect_pairs<long, int>(MPI_LONG_INT, {0, 8, 16}, 1L << 40, 1L << 41);
  expect_pairs<short, int>(MPI_SHORT_INT, {0, 4, 8}, -3, 4);
  expect_pairs<long double, int>(MPI_LONG_DOUBLE_INT, {0, 16, 32}, 1.0L, 1.0L + LDBL_EPSILON);
  expect_pairs<int, int>(MPI_2INT, {0, 4, 8}, -3, 4);
  expect_pairs<int, int>(MPI_2INTEGER, {0, 4, 8}, -3, 4);
  expect_pairs<float, float>(MPI_2REAL, {0, 4, 8}, 1.5f, 2.5f);
  expect_pairs<double, double>(MPI_2DOUBLE_PRECISION, {0, 8, 16}, 1.5, 2.5);
}

TEST_F(Locations, ContiguousPairsOfTheOtherValueKinds) {
  const MPI_Datatype chars = make_contiguous(record_of(MPI_CHAR), 2);
  const MPI_Datatype shorts = make_contiguous(record_of(MPI_SHORT), 2);
  const MPI_Datatype longs = make_contiguous(record_of(MPI_LONG), 2);
  const MPI_Datatype long_doubles = make_contiguous(record_of(MPI_LONG_DOUBLE), 2);
  expect_pairs<signed char, signed char>(chars, {0, 1, 2}, -3, 4);
  expect_pairs<short, short>(shorts, {0, 2, 4}, -3, 4);
  expect_pairs<long, long>(longs, {0, 8, 16}, 1L << 40, 1L << 41);
  expect_pairs<long double, long double>(long_doubles, {0, 16, 32}, 1.0L, 1.0L + LDBL_EPSILON);
  for (MPI_Datatype handle : {chars, shorts, longs, long_doubles}) {
    MPI_Datatype variable = handle;
    EXPECT_EQ(MPI_Type_free(&variable), MPI_SUCCESS);
  }
}

// A program's struct is walked by its own offsets and extent, whatever its value kind would
// suggest: a packed {double, int} has 12-byte pairs.
TEST_F(Locations, StructsWalkTheirOwnLayout) {
  MPIR_Datatype *d = record_of(MPI_DOUBLE), *i = record_of(MPI_INT), *l = record_of(MPI_LONG);
  StructRecord index_first({{d, 8, 1}, {i, 0, 1}}, 12, 16);
  StructRecord packed({{d, 0, 1}, {i, 8, 1}}, 12, 12);
  StructRecord padded({{l, 0, 1}, {i, 8, 1}, {record_of(MPI_UB), 24, 1}}, 12, 24);
  expect_pairs<double, int>(index_first.record.self, {8, 0, 16}, 1.5, 2.5);
  expect_pairs<double, int>(packed.record.self, {0, 8, 12}, 1.5, 2.5);
  expect_pairs<long, int>(padded.record.self, {0, 8, 24}, 1L << 40, 1L << 41);
}

TEST_F(Locations, ShapesThatAreNoPairAreRefused) {
  MPIR_Datatype *d = record_of(MPI_DOUBLE), *i = record_of(MPI_INT);
  const struct {
    const char *name;
    std::vector<Block> blocks;
    MPI_Aint extent;
  } structs[] = {
      {"index beyond the extent", {{d, 0, 1}, {i, 8, 1}}, 8},
      {"value before the lower bound", {{d, -8, 1}, {i, 0, 1}}, 8},
      {"overlapping slots", {{d, 0, 1}, {i, 4, 1}}, 16},
      {"index not an int", {{d, 0, 1}, {d, 8, 1}}, 16},
      {"a third data member", {{d, 0, 1}, {i, 8, 1}, {d, 16, 1}}, 24},
      {"two values in one block", {{d, 0, 2}, {i, 16, 1}}, 24},
      {"char value", {{record_of(MPI_CHAR), 0, 1}, {i, 4, 1}}, 8},
      {"unsigned value", {{record_of(MPI_UNSIGNED), 0, 1}, {i, 4, 1}}, 8},
      {"a pair as the value", {{record_of(MPI_FLOAT_INT), 0, 1}, {i, 8, 1}}, 12},
      {"one member", {{d, 0, 1}}, 8},
  };
  for (const auto &s : structs) {
    SCOPED_TRACE(s.name);
    StructRecord type(s.blocks, 12, s.extent);
    expect_refused(MPI_MAXLOC, "MPI_MAXLOC", type.record.self, 1);
    expect_refused(MPI_MINLOC, "MPI_MINLOC", type.record.self, 1);
  }

  const MPI_Datatype three_ints = make_contiguous(record_of(MPI_INT), 3);
  const MPI_Datatype two_unsigned = make_contiguous(record_of(MPI_UNSIGNED), 2);
  const MPI_Datatype two_bytes = make_contiguous(record_of(MPI_BYTE), 2);
  for (MPI_Datatype type : {three_ints, two_unsigned, two_bytes, MPI_2COMPLEX, MPI_2DOUBLE_COMPLEX,
                            MPI_INT, MPI_DOUBLE}) {
    SCOPED_TRACE(type);
    expect_refused(MPI_MAXLOC, "MPI_MAXLOC", type, 1);
  }
  expect_refused(MPI_MINLOC, "MPI_MINLOC", three_ints, 0);
  for (MPI_Datatype handle : {three_ints, two_unsigned, two_bytes}) {
    MPI_Datatype variable = handle;
    EXPECT_EQ(MPI_Type_free(&variable), MPI_SUCCESS);
  }
}

// With 8-byte Fortran INTEGER and REAL: MPI_2REAL holds doubles, MPI_2INTEGER is refused.
TEST_F(Locations, FortranPairsOfAnotherWidth) {
  restart(probe_integer8);
  expect_pairs<double, double>(MPI_2REAL, {0, 8, 16}, 1.5, 2.5);
  expect_refused(MPI_MAXLOC, "MPI_MAXLOC", MPI_2INTEGER, 1);
}

}  // namespace
