// MPI_Pack, MPI_Unpack, MPI_Pack_size, MPI_Get_count and MPI_Get_elements in a started world
// of one process, failures recorded instead of ending the test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/started_world.h"

namespace {

// Fixture for the tests below. SetUp builds two vector types, columns_ for layouts with gaps and
// uncommitted_ for calls that must be refused, and TearDown frees both. Tests that expect errors
// read them from g_raised, and the others check that it stayed empty.
class Pack : public StartedWorld<1, 0> {
 protected:
  void SetUp() override {
    // The base class starts the world first, since the type constructors below are MPI calls and
    // need a running library.
    StartedWorld::SetUp();
    record_failures();
    ASSERT_EQ(MPI_Type_vector(3, 2, 4, MPI_INT, &columns_), 0);  // 2 ints of every 4, 3 times
    ASSERT_EQ(MPI_Type_commit(&columns_), 0);
    // Left without a commit on purpose: the failure table expects MPIR_ERR_NOT_COMMITTED for it
    // from packing, unpacking, sizing and element counting.
    ASSERT_EQ(MPI_Type_vector(2, 1, 2, MPI_INT, &uncommitted_), 0);
  }
  void TearDown() override {
    // The types go before the base class ends the world, while MPI calls are still allowed.
    MPI_Type_free(&columns_);
    MPI_Type_free(&uncommitted_);
    StartedWorld::TearDown();
  }

  MPI_Datatype columns_ = MPI_DATATYPE_NULL;
  MPI_Datatype uncommitted_ = MPI_DATATYPE_NULL;
};

TEST_F(Pack, ASequenceOfTypesPacksInOrderAndUnpacksBack) {
  int ints[3] = {1, 2, 3};
  double doubles[2] = {4.5, 5.5};
  unsigned char packed[40];
  // The fill value makes any byte that MPI_Pack did not write recognizable, which the check of
  // packed[28] relies on.
  std::memset(packed, 0xEE, sizeof packed);
  int position = 0;
  ASSERT_EQ(MPI_Pack(ints, 3, MPI_INT, packed, 40, &position, MPI_COMM_WORLD), 0);
  // position carries over from the first call: the ints end at 12, so the doubles start there
  // without alignment padding and end at 12 + 2 * 8 = 28.
  ASSERT_EQ(MPI_Pack(doubles, 2, MPI_DOUBLE, packed, 40, &position, MPI_COMM_WORLD), 0);
  EXPECT_EQ(position, 28);
  EXPECT_EQ(0, std::memcmp(packed, ints, 12));
  EXPECT_EQ(0, std::memcmp(packed + 12, doubles, 16));
  EXPECT_EQ(packed[28], 0xEE);

  int ints_back[3] = {};
  double doubles_back[2] = {};
  // Unpacking walks the buffer from its start again, and the types must come in the order they
  // were packed.
  position = 0;
  ASSERT_EQ(MPI_Unpack(packed, 28, &position, ints_back, 3, MPI_INT, MPI_COMM_WORLD), 0);
  ASSERT_EQ(MPI_Unpack(packed, 28, &position, doubles_back, 2, MPI_DOUBLE, MPI_COMM_WORLD), 0);
  EXPECT_EQ(position, 28);
  EXPECT_EQ(std::vector<int>(ints_back, ints_back + 3), (std::vector{1, 2, 3}));
  EXPECT_EQ(doubles_back[1], 5.5);
  EXPECT_TRUE(g_raised.empty());
}

// Two elements of the column type: 12 ints out of a layout of 22, the rest untouched on the
// way back; with one byte less room the pack fails and writes nothing beyond the room.
TEST_F(Pack, AVectorRoundTripsAndOneByteShortIsRefused) {
  // back starts as -1 throughout, so an unpack that wrote into the gaps of the type would show up
  // in the comparison with expected.
  std::vector<int> layout(24), back(24, -1);
  for (int i = 0; i < 24; ++i) layout[i] = 100 + i;
  // Twelve ints are packed, and the thirteenth stays -7 unless the pack runs past its 48 bytes.
  std::vector<int> packed(13, -7);
  int position = 0;
  // One element spans 10 ints, because its last block starts at int 8 and holds 2. The second
  // element therefore starts at int 10, directly after 108 and 109, and contributes 110, 111, 114,
  // 115, 118 and 119.
  ASSERT_EQ(MPI_Pack(layout.data(), 2, columns_, packed.data(), 48, &position, MPI_COMM_WORLD), 0);
  EXPECT_EQ(position, 48);
  EXPECT_EQ(packed, (std::vector{100, 101, 104, 105, 108, 109, 110, 111, 114, 115, 118, 119, -7}));
  position = 0;
  ASSERT_EQ(MPI_Unpack(packed.data(), 48, &position, back.data(), 2, columns_, MPI_COMM_WORLD), 0);
  EXPECT_EQ(position, 48);
  std::vector<int> expected(24, -1);
  for (int i : {0, 1, 4, 5, 8, 9, 10, 11, 14, 15, 18, 19}) expected[i] = 100 + i;
  EXPECT_EQ(back, expected);

  std::vector<unsigned char> room(48, 0xEE);
  position = 0;
  // The vector really has 48 bytes but the call is told 47, so a write past the stated room lands
  // in room[47] and can be checked without leaving the allocation.
  const int code = MPI_Pack(layout.data(), 2, columns_, room.data(), 47, &position, MPI_COMM_WORLD);
  EXPECT_EQ(code & 63, MPI_ERR_BUFFER);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_PACK");
  // Only an upper bound is checked: part of the data may have been packed before the failure.
  EXPECT_LE(position, 47);
  EXPECT_EQ(room[47], 0xEE);
}

TEST_F(Pack, ShortInputFillsWhatItHoldsAndAPositionBeyondItReadsNothing) {
  const int source[5] = {1, 2, 3, 4, 5};
  int out[5] = {-1, -1, -1, -1, -1};
  int position = 0;
  // Five ints are asked for but 12 bytes hold three. That is a success: position stops at 12 and
  // the last two ints of out keep their -1.
  ASSERT_EQ(MPI_Unpack(const_cast<int *>(source), 12, &position, out, 5, MPI_INT, MPI_COMM_WORLD),
            0);
  EXPECT_EQ(position, 12);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector{1, 2, 3, -1, -1}));

  // 12 is exactly the end of the input, 20 lies past it, and INT_MAX is the position where adding
  // any length would overflow an int.
  for (int beyond : {12, 20, INT_MAX}) {
    // Two elements of columns_ would reach across 20 ints, so an array of 2 suffices only because
    // nothing is to be written.
    int untouched[2] = {-1, -1};
    position = beyond;
    ASSERT_EQ(MPI_Unpack(const_cast<int *>(source), 12, &position, untouched, 2, columns_,
                         MPI_COMM_WORLD),
              0);
    EXPECT_EQ(position, beyond);
    EXPECT_EQ(untouched[0], -1);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Pack, PackSizeCountsTheSlackAndRefusesWhatAnIntCannotHold) {
  int size = -1;
  ASSERT_EQ(MPI_Pack_size(10, MPI_INT, MPI_COMM_WORLD, &size), 0);
  // 10 * 4 bytes of data plus 16 of slack; the vector below gives 2 * 24 + 16 = 64, counting its
  // data and not its gaps.
  EXPECT_EQ(size, 56);
  ASSERT_EQ(MPI_Pack_size(2, columns_, MPI_COMM_WORLD, &size), 0);
  EXPECT_EQ(size, 64);
  // Reset so that the last check shows the refused call left size alone. The request is 536870911
  // * 8 = 4294967288 bytes, about twice INT_MAX.
  size = -1;
  EXPECT_EQ(MPI_Pack_size(INT_MAX / 4, MPI_DOUBLE, MPI_COMM_WORLD, &size) & 63, MPI_ERR_COUNT);
  EXPECT_EQ(size, -1);
}

// Each failing call, what it returns and under which name it is raised. The checks of a
// position and a count all run and the last failing one wins.
TEST_F(Pack, FailuresAreRaisedUnderTheRoutinesName) {
  char in[16] = {}, out[16] = {};
  int position = 0, negative = -4, size = 0;
  MPI_Status status{};
  // The first two rows pin down the order of the checks: a negative position is reported over a
  // negative count, and a negative count over a null position.
  const struct {
    const char *what;
    // Each lambda has its own type, so std::function gives the table one type for all. The
    // captures are by reference, which lets the checks after the loop see whether a call changed
    // position or negative.
    std::function<int()> call;
    int code;  // a class alone when below 64
    const char *routine;
  } cases[] = {
      {"a negative count and a negative position",
       [&] { return MPI_Pack(in, -1, MPI_INT, out, 16, &negative, MPI_COMM_WORLD); },
       MPI_ERR_ARG | 41 << 6, "MPI_PACK"},
      {"a null position and a negative count",
       [&] { return MPI_Pack(in, -1, MPI_INT, out, 16, nullptr, MPI_COMM_WORLD); },
       MPI_ERR_COUNT | 1 << 6, "MPI_PACK"},
      {"a negative outsize",
       [&] { return MPI_Pack(in, 1, MPI_INT, out, -1, &position, MPI_COMM_WORLD); }, MPI_ERR_ARG,
       "MPI_PACK"},
      {"outsize below incount",
       [&] { return MPI_Pack(in, 3, MPI_CHAR, out, 2, &position, MPI_COMM_WORLD); }, MPI_ERR_COUNT,
       "MPI_PACK"},
      {"an uncommitted type",
       [&] { return MPI_Pack(in, 1, uncommitted_, out, 16, &position, MPI_COMM_WORLD); },
       MPIR_ERR_NOT_COMMITTED, "MPI_PACK"},
      {"no communicator",
       [&] { return MPI_Pack(in, 1, MPI_INT, out, 16, &position, MPI_COMM_NULL); },
       MPIR_ERR_COMM_NULL, "MPI_PACK"},
      {"no datatype",
       [&] { return MPI_Pack(in, 1, MPI_DATATYPE_NULL, out, 16, &position, MPI_COMM_WORLD); },
       MPIR_ERR_TYPE_NULL, "MPI_PACK"},
      {"a negative position to unpack from",
       [&] { return MPI_Unpack(in, 16, &negative, out, 1, MPI_INT, MPI_COMM_WORLD); },
       MPI_ERR_ARG | 41 << 6, "MPI_UNPACK"},
      {"a negative outcount",
       [&] { return MPI_Unpack(in, 16, &position, out, -1, MPI_INT, MPI_COMM_WORLD); },
       MPI_ERR_COUNT, "MPI_UNPACK"},
      {"unpacking into an uncommitted type",
       [&] { return MPI_Unpack(in, 16, &position, out, 1, uncommitted_, MPI_COMM_WORLD); },
       MPIR_ERR_NOT_COMMITTED, "MPI_UNPACK"},
      {"a negative count to size",
       [&] { return MPI_Pack_size(-1, MPI_INT, MPI_COMM_WORLD, &size); }, MPI_ERR_COUNT | 1 << 6,
       "MPI_PACK_SIZE"},
      {"no size pointer", [&] { return MPI_Pack_size(1, MPI_INT, MPI_COMM_WORLD, nullptr); },
       MPI_ERR_ARG, "MPI_PACK_SIZE"},
      {"sizing an uncommitted type",
       [&] { return MPI_Pack_size(1, uncommitted_, MPI_COMM_WORLD, &size); },
       MPIR_ERR_NOT_COMMITTED, "MPI_PACK_SIZE"},
      {"elements of an uncommitted type",
       [&] { return MPI_Get_elements(&status, uncommitted_, &size); }, MPIR_ERR_NOT_COMMITTED,
       "MPI_GET_ELEMENTS"},
      {"a count of no datatype", [&] { return MPI_Get_count(&status, MPI_DATATYPE_NULL, &size); },
       MPIR_ERR_TYPE_NULL, "MPI_GET_COUNT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that the single entry expected below belongs to this call.
    g_raised.clear();
    const int code = c.call();
    // The low 6 bits are the class and the next 6 the message kind. A row below 64 compares the
    // class alone, while MPI_ERR_ARG | 41 << 6 compares both; higher bits are ignored.
    EXPECT_EQ(c.code < 64 ? code & 63 : code & 0xfff, c.code);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].routine, c.routine);
    // Holds even for the row that passes MPI_COMM_NULL and for the queries that take no
    // communicator.
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
  }
  // No failing call may move the position, whether it was valid or negative.
  EXPECT_EQ(position, 0);
  EXPECT_EQ(negative, -4);
}

// Whole elements of the type, else MPI_UNDEFINED; basic elements of partial data, markers not
// counted, MPI_UNDEFINED when the bytes end inside a basic element.
TEST_F(Pack, CountsAndElementsOfPartialData) {
  MPI_Datatype with_marker;  // {int at 0, UB at 8}: size 4, extent 8
  int lengths[2] = {1, 1};
  MPI_Aint displs[2] = {0, 8};
  MPI_Datatype types[2] = {MPI_INT, MPI_UB};
  ASSERT_EQ(MPI_Type_struct(2, lengths, displs, types, &with_marker), 0);
  ASSERT_EQ(MPI_Type_commit(&with_marker), 0);
  MPI_Datatype of_pairs;  // {MPI_FLOAT_INT at 0, MPI_DOUBLE_INT at 8, MPI_SHORT_INT at 24}
  MPI_Aint pair_displs[3] = {0, 8, 24};
  MPI_Datatype pair_types[3] = {MPI_FLOAT_INT, MPI_DOUBLE_INT, MPI_SHORT_INT};
  int ones[3] = {1, 1, 1};
  ASSERT_EQ(MPI_Type_struct(3, ones, pair_displs, pair_types, &of_pairs), 0);
  ASSERT_EQ(MPI_Type_commit(&of_pairs), 0);
  const struct {
    MPI_Datatype type;
    int bytes;
    int count;
    int elements;
  } cases[] = {
      {MPI_DOUBLE, 12, MPI_UNDEFINED, MPI_UNDEFINED},
      {MPI_DOUBLE, 16, 2, 2},
      {MPI_DOUBLE_INT, 12, 1, 2},
      {MPI_DOUBLE_INT, 8, MPI_UNDEFINED, 1},
      {MPI_DOUBLE_INT, 10, MPI_UNDEFINED, MPI_UNDEFINED},
      {MPI_DOUBLE_INT, 20, MPI_UNDEFINED, 3},
      {MPI_SHORT_INT, 6, 1, 2},
      {MPI_UB, 0, 0, 0},
      {MPI_UB, 4, MPI_UNDEFINED, MPI_UNDEFINED},
      {MPI_INT, 0, 0, 0},
      {columns_, 24, 1, 6},
      {columns_, 28, MPI_UNDEFINED, 7},
      {with_marker, 12, 3, 3},
      {of_pairs, 26, 1, 6},
      {of_pairs, 16, MPI_UNDEFINED, 3},
      {of_pairs, 22, MPI_UNDEFINED, 5},
      {of_pairs, 24, MPI_UNDEFINED, MPI_UNDEFINED},
      {of_pairs, 46, MPI_UNDEFINED, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ", " + std::to_string(c.bytes) + " bytes");
    MPI_Status status{};
    status.count = c.bytes;
    int count = -1, elements = -1;
    ASSERT_EQ(MPI_Get_count(&status, c.type, &count), 0);
    ASSERT_EQ(MPI_Get_elements(&status, c.type, &elements), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(elements, c.elements);
  }
  MPI_Type_free(&with_marker);
  MPI_Type_free(&of_pairs);
}

}  // namespace
