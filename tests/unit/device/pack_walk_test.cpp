// The pack, unpack, count and copy walks over records built by hand. Each shape lists where
// the data of one element lies, in type-map order, written out independently of the walk:
// packing must give those bytes in that order, unpacking must put them back there and leave
// every other byte of the layout as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/memory.h"
#include "device/pack_walk.h"
#include "device/transfer.h"
#include "hand_records.h"

namespace {

struct DataRun {
  MPI_Aint offset;
  int bytes;
};

struct Shape {
  std::string name;
  MPIR_Datatype *type;
  std::vector<DataRun> runs;  // one element's data, in type-map order
};

constexpr unsigned char kGuard = 0xEE;
constexpr MPI_Aint kBase = 256;  // room below the buffer address for negative bounds
constexpr size_t kLayoutBytes = 2048;

class PackWalk : public ::testing::Test {
 protected:
  HandRecords r;  // first: the members below are made from it
  MPIR_Datatype *integer = r.basic(MPIR_KIND_INT, 4);
  MPIR_Datatype *dbl = r.basic(MPIR_KIND_DOUBLE, 8);
  MPIR_Datatype *shrt = r.basic(MPIR_KIND_SHORT, 2);
  MPIR_Datatype *chr = r.basic(MPIR_KIND_CHAR, 1);
  MPIR_Datatype *ub = r.basic(MPIR_KIND_UB, 0);
  MPIR_Datatype *double_int = r.structure({1, 1, 1}, {0, 8, 16}, {dbl, integer, ub});
  MPIR_Datatype *int_columns = r.hvector(3, 2, 16, integer);

  std::vector<Shape> shapes() {
    return {
        {"vector of int blocks", int_columns, {{0, 8}, {16, 8}, {32, 8}}},
        {"hvector, negative stride", r.hvector(3, 1, -8, integer), {{0, 4}, {-8, 4}, {-16, 4}}},
        {"hvector of single doubles", r.hvector(2, 1, 24, dbl), {{0, 8}, {24, 8}}},
        {"hvector of odd blocks", r.hvector(2, 3, 5, chr), {{0, 3}, {5, 3}}},
        {"hindexed with an empty block",
         r.hindexed({2, 0, 3}, {10, 0, 0}, shrt),
         {{10, 4}, {0, 6}}},
        {"double-int pair", double_int, {{0, 8}, {8, 4}}},
        {"struct around a vector",
         r.structure({3, 1}, {0, 12}, {chr, int_columns}),
         {{0, 3}, {12, 8}, {28, 8}, {44, 8}}},
        {"contiguous pairs", r.contiguous(2, double_int), {{0, 8}, {8, 4}, {16, 8}, {24, 4}}},
        {"vector of pairs", r.hvector(2, 1, 20, double_int), {{0, 8}, {8, 4}, {20, 8}, {28, 4}}},
    };
  }

  // The layout offsets of count elements' data bytes, in packed order.
  static std::vector<MPI_Aint> data_offsets(const Shape &s, int count) {
    std::vector<MPI_Aint> out;
    for (int i = 0; i < count; ++i)
      for (const DataRun &run : s.runs)
        for (int b = 0; b < run.bytes; ++b) out.push_back(i * s.type->extent + run.offset + b);
    return out;
  }

  static std::vector<unsigned char> patterned() {
    std::vector<unsigned char> layout(kLayoutBytes);
    for (size_t i = 0; i < layout.size(); ++i) layout[i] = static_cast<unsigned char>(i * 7 + 1);
    return layout;
  }
};

TEST_F(PackWalk, ShapesRoundTripAndLeaveTheGaps) {
  for (const Shape &s : shapes()) {
    for (int count : {0, 1, 3}) {
      SCOPED_TRACE(s.name + " x " + std::to_string(count));
      const std::vector<MPI_Aint> offsets = data_offsets(s, count);
      ASSERT_EQ(static_cast<MPI_Aint>(offsets.size()), MPI_Aint{count} * s.type->size);
      const std::vector<unsigned char> source = patterned();

      std::vector<unsigned char> packed(offsets.size() + 8, kGuard);
      MPI_Aint written = -1, position = 5;
      ASSERT_EQ(MPIR_Pack_walk(source.data() + kBase, count, MPI_Aint(offsets.size()), s.type,
                               packed.data(), &written, &position),
                0);
      EXPECT_EQ(written, MPI_Aint(offsets.size()));
      EXPECT_EQ(position, 5 + written);
      for (size_t k = 0; k < offsets.size(); ++k)
        ASSERT_EQ(packed[k], source[kBase + offsets[k]]) << "packed byte " << k;
      EXPECT_EQ(packed[offsets.size()], kGuard);

      std::vector<unsigned char> layout(kLayoutBytes, kGuard);
      MPI_Aint produced = -1, consumed = -1;
      ASSERT_EQ(MPIR_Unpack_buffer(packed.data(), MPI_Aint(offsets.size()), count, s.type,
                                   layout.data() + kBase, &produced, &consumed),
                0);
      EXPECT_EQ(produced, MPI_Aint(offsets.size()));
      EXPECT_EQ(consumed, produced);
      std::vector<unsigned char> expected(kLayoutBytes, kGuard);
      for (MPI_Aint at : offsets) expected[kBase + at] = source[kBase + at];
      EXPECT_EQ(layout, expected);

      // Copy between layouts moves the same bytes and no others.
      std::vector<unsigned char> copied(kLayoutBytes, kGuard);
      EXPECT_EQ(MPIR_Copy_walk(copied.data() + kBase, source.data() + kBase, count, s.type), 0);
      EXPECT_EQ(copied, expected);
    }
  }
}

// Packed input that ends anywhere, inside a basic element included: the layout receives the
// bytes there were, in their places, and nothing else.
TEST_F(PackWalk, ShortInputFillsAsFarAsItGoes) {
  constexpr int kCount = 3;
  for (const Shape &s : shapes()) {
    const std::vector<MPI_Aint> offsets = data_offsets(s, kCount);
    std::vector<unsigned char> packed(offsets.size());
    for (size_t k = 0; k < packed.size(); ++k) packed[k] = static_cast<unsigned char>(k + 1);
    for (size_t cut = 0; cut <= offsets.size(); ++cut) {
      SCOPED_TRACE(s.name + ", input of " + std::to_string(cut) + " bytes");
      std::vector<unsigned char> layout(kLayoutBytes, kGuard);
      MPI_Aint produced = -1, consumed = -1;
      ASSERT_EQ(MPIR_Unpack_buffer(packed.data(), MPI_Aint(cut), kCount, s.type,
                                   layout.data() + kBase, &produced, &consumed),
                0);
      EXPECT_EQ(produced, MPI_Aint(cut));
      std::vector<unsigned char> expected(kLayoutBytes, kGuard);
      for (size_t k = 0; k < cut; ++k) expected[kBase + offsets[k]] = packed[k];
      ASSERT_EQ(layout, expected);
    }
  }
}

// Room one byte short: the walk fails with MPI_ERR_BUFFER and writes nothing past the room;
// what it wrote before the part that did not fit is counted.
TEST_F(PackWalk, RoomOneByteShortIsRefused) {
  for (const Shape &s : shapes()) {
    SCOPED_TRACE(s.name);
    const MPI_Aint bytes = 2 * s.type->size;
    const std::vector<unsigned char> source = patterned();
    std::vector<unsigned char> packed(bytes + 8, kGuard);
    MPI_Aint written = -1, position = 0;
    EXPECT_EQ(MPIR_Pack_walk(source.data() + kBase, 2, bytes - 1, s.type, packed.data(), &written,
                             &position),
              MPI_ERR_BUFFER);
    EXPECT_LT(written, bytes);
    EXPECT_EQ(position, written);
    for (MPI_Aint k = written; k < MPI_Aint(packed.size()); ++k) ASSERT_EQ(packed[k], kGuard) << k;
  }
}

// Displacements that are addresses, from a null buffer (MPI_BOTTOM): the walks form the
// address only at the copy. A null buffer under a layout starting at 0 is refused.
TEST_F(PackWalk, AbsoluteDisplacementsFromANullBuffer) {
  double value = 2.5;
  int index = 7;
  MPIR_Datatype *absolute =
      r.structure({1, 1}, {reinterpret_cast<MPI_Aint>(&value), reinterpret_cast<MPI_Aint>(&index)},
                  {dbl, integer});
  unsigned char packed[12];
  MPI_Aint written = 0, position = 0;
  ASSERT_EQ(MPIR_Pack_walk(nullptr, 1, 12, absolute, packed, &written, &position), 0);
  double v;
  int i;
  std::memcpy(&v, packed, 8);
  std::memcpy(&i, packed + 8, 4);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(i, 7);

  value = 0;
  index = 0;
  MPI_Aint produced = 0, consumed = 0;
  ASSERT_EQ(MPIR_Unpack_buffer(packed, 12, 1, absolute, nullptr, &produced, &consumed), 0);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(index, 7);

  EXPECT_EQ(MPIR_Pack_walk(nullptr, 1, 64, int_columns, packed, &written, &position),
            MPI_ERR_BUFFER);
  EXPECT_EQ(MPIR_Unpack_buffer(packed, 12, 1, double_int, nullptr, &produced, &consumed),
            MPI_ERR_BUFFER);
}

// Records the walk has no case for, and counts or block lengths below one.
TEST_F(PackWalk, UnwalkableKindsAndEmptyCounts) {
  MPIR_Datatype *odd = r.basic(MPIR_KIND_PACKED, 4);
  odd->is_contig = odd->basic = 0;
  unsigned char packed[64] = {}, layout[64] = {};
  MPI_Aint written = 0, position = 0, produced = 0, consumed = 0;
  EXPECT_EQ(MPIR_Pack_walk(layout, 1, 64, odd, packed, &written, &position), MPI_ERR_TYPE);
  EXPECT_EQ(MPIR_Unpack_buffer(packed, 64, 1, odd, layout, &produced, &consumed), MPI_ERR_TYPE);

  MPIR_Datatype *negative = r.hindexed({-3, 1}, {0, 4}, integer);
  negative->size = 4;
  std::memset(layout, 1, sizeof layout);
  EXPECT_EQ(MPIR_Pack_walk(layout, 1, 64, negative, packed, &written, &position), 0);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(MPIR_Pack_walk(layout, -2, 64, int_columns, packed, &written, &position), 0);
  EXPECT_EQ(written, 0);
}

// MPI_Get_elements' walk: whole basic elements of partial data, markers not counted; bytes
// that end inside a basic element leave the walk short of them.
TEST_F(PackWalk, CountingElementsOfPartialData) {
  const struct {
    MPIR_Datatype *type;
    MPI_Aint bytes;
    MPI_Aint elements;
    MPI_Aint counted;  // bytes the walk accounted for
  } cases[] = {
      {double_int, 12, 2, 12}, {double_int, 8, 1, 8},   {double_int, 10, 1, 8},
      {double_int, 20, 3, 20}, {int_columns, 10, 2, 8}, {int_columns, 28, 7, 28},
      {dbl, 12, 1, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    MPI_Aint elements = 0, consumed = 0, produced = -1;
    ASSERT_EQ(MPIR_Unpack_walk(nullptr, c.bytes / c.type->size + 1, c.type, MPIR_Count_elements_cb,
                               &elements, nullptr, c.bytes, &consumed, &produced),
              0);
    EXPECT_EQ(elements, c.elements);
    EXPECT_EQ(produced, c.counted);
  }
}

}  // namespace

namespace {

void *no_heap(std::size_t) { return nullptr; }

// Packed temporaries given back serve the next messages that fit them, without the heap; one
// that fits none is taken from the heap, and fails cleanly without it.
TEST(PackedTemporaries, KeptBuffersServeMessagesThatFitThem) {
  MPID_Packed_release_all();  // what earlier tests left
  void *large = MPID_Packed_take(4096);
  void *small = MPID_Packed_take(100);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  std::memset(large, 1, 4096);
  std::memset(small, 2, 100);
  MPID_Packed_give(large);
  MPID_Packed_give(small);
  void *(*heap)(std::size_t) = MPID_Heap_alloc;
  MPID_Heap_alloc = no_heap;
  EXPECT_EQ(MPID_Packed_take(80), small) << "the smallest that fits";
  EXPECT_EQ(MPID_Packed_take(3000), large);
  EXPECT_EQ(MPID_Packed_take(10), nullptr) << "none kept, no heap";
  MPID_Heap_alloc = heap;
  void *larger = MPID_Packed_take(8192);
  ASSERT_NE(larger, nullptr);
  MPID_Packed_give(small);
  MPID_Packed_give(large);
  MPID_Packed_give(larger);  // two kept at most: the smallest goes
  MPID_Heap_alloc = no_heap;
  EXPECT_EQ(MPID_Packed_take(8000), larger);
  EXPECT_EQ(MPID_Packed_take(4000), large);
  EXPECT_EQ(MPID_Packed_take(50), nullptr);
  MPID_Heap_alloc = heap;
  MPID_Packed_give(larger);
  MPID_Packed_give(large);
  MPID_Packed_release_all();
}

}  // namespace
