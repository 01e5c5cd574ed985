// The reductions' temporaries: the span that count elements' data covers (markers that narrow
// the extent do not narrow it), computed in 64 bits, and temporaries that hold all of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "coll_fixture.h"
#include "derived.h"
#include "mpi/coll/intra.h"
#include "mpi/coll/reduce_buffer.h"

namespace {

using ReduceBuffers = CollWorld;

struct SpanCase {
  const char *what;
  const MPIR_Datatype *type;
  int count;
  MPIR_Coll_span span;
};

TEST_F(ReduceBuffers, SpansCoverTheDataNotTheExtent) {
  MPIR_Datatype *integer = type_record(MPI_INT), *ub = type_record(MPI_UB),
                *lb = type_record(MPI_LB);
  // Two ints, with an upper bound after the first: extent 4, data 8 bytes.
  StructRecord narrowed({{integer, 0, 1}, {integer, 4, 1}, {ub, 4, 1}}, 8, 4);
  // An int before the lower bound: lb 8, ub 16, data at 0..4 and 12..16.
  StructRecord before_lb({{lb, 8, 1}, {integer, 0, 1}, {integer, 12, 1}, {ub, 16, 1}}, 8, 8);
  before_lb.record.lb = 8;
  // Data below the buffer's address.
  StructRecord negative({{integer, -8, 1}, {ub, 4, 1}}, 4, 12);
  negative.record.lb = -8;
  // Three blocks of two ints, each 16 bytes below the one before.
  MPIR_Datatype downwards{};
  downwards.kind = MPIR_KIND_HVECTOR;
  downwards.count = 3;
  downwards.blocklen = 2;
  downwards.stride = -16;
  downwards.old_type = integer;
  downwards.extent = 40;
  // 2^28 doubles: 2 GiB an element.
  MPIR_Datatype huge{};
  huge.kind = MPIR_KIND_CONTIG;
  huge.count = 1 << 28;
  huge.old_type = type_record(MPI_DOUBLE);
  huge.extent = MPI_Aint{1} << 31;

  const SpanCase cases[] = {
      {"basic", integer, 5, {0, 20}},
      {"no elements", integer, 0, {0, 0}},
      {"upper bound inside the data", &narrowed.record, 3, {0, 16}},
      {"data before the lower bound", &before_lb.record, 2, {0, 24}},
      {"data below the address", &negative.record, 2, {-8, 16}},
      {"descending hvector", &downwards, 2, {-32, 80}},
      {"beyond 32 bits", &huge, 8, {0, MPI_Aint{1} << 34}},
      {"a marker alone", ub, 7, {0, 0}},
  };
  for (const SpanCase &c : cases) {
    SCOPED_TRACE(c.what);
    MPIR_Coll_span span{-1, -1};
    ASSERT_TRUE(MPIR_Coll_data_span(c.type, c.count, &span));
    EXPECT_EQ(span.offset, c.span.offset);
    EXPECT_EQ(span.bytes, c.span.bytes);
  }
}

TEST_F(ReduceBuffers, SpansThatCannotBeHadAreRefused) {
  MPIR_Datatype far{};
  far.kind = MPIR_KIND_HVECTOR;
  far.count = 4;
  far.blocklen = 1;
  far.stride = MPI_Aint{1} << 62;
  far.old_type = type_record(MPI_INT);
  MPIR_Coll_span span;
  EXPECT_FALSE(MPIR_Coll_data_span(&far, 1, &span));
  EXPECT_FALSE(MPIR_Coll_data_span(type_record(MPI_INT), -1, &span));
  MPIR_Coll_temp negative(type_record(MPI_INT), -1);
  EXPECT_FALSE(negative.ok());
}

// Every byte of the span can be written (the sanitizer build sees a short block).
TEST_F(ReduceBuffers, TemporariesHoldTheWholeSpan) {
  MPIR_Datatype *integer = type_record(MPI_INT), *ub = type_record(MPI_UB);
  StructRecord narrowed({{integer, 0, 1}, {integer, 4, 1}, {ub, 4, 1}}, 8, 4);
  StructRecord negative({{integer, -8, 1}, {ub, 4, 1}}, 4, 12);
  negative.record.lb = -8;
  for (const MPIR_Datatype *type : {&narrowed.record, &negative.record}) {
    MPIR_Coll_temp temp(type, 3);
    ASSERT_TRUE(temp.ok());
    MPIR_Coll_span span;
    ASSERT_TRUE(MPIR_Coll_data_span(type, 3, &span));
    std::memset(static_cast<char *>(temp.buffer()) + span.offset, 0x5a,
                static_cast<size_t>(span.bytes));
  }
}

TEST(CollBlocks, OffsetsBeyond32BitsDoNotWrap) {
  const auto uniform = MPIR_Coll_blocks::uniform(nullptr, 1 << 20);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(uniform.at(4096, 1024)), std::uintptr_t{1} << 42);
  const int counts[] = {1, 2}, displs[] = {0, 1 << 30};
  const auto displaced = MPIR_Coll_blocks::displaced(nullptr, counts, displs);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(displaced.at(1, 64)), std::uintptr_t{1} << 36);
  EXPECT_EQ(displaced.count(1), 2);
}

}  // namespace
