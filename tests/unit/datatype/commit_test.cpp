// MPI_Type_commit's struct-to-contiguous rule: a struct becomes one run of bytes only when its
// blocks of contiguous components follow each other from offset 0 without gaps.
#include <gtest/gtest.h>

#include "derived.h"
#include "mpi.h"
#include "predefined_fixture.h"

namespace {

using Commit = PredefinedTypes;

TEST_F(Commit, StructsThatDoAndDoNotBecomeContiguous) {
  // Size equal to extent is not enough to be one run, so several cases pair equal numbers with
  // overlapping, reordered or padded blocks and expect no change. Markers and zero-length blocks
  // hold no data and must not prevent the change.
  MPIR_Datatype *const i = record_of(MPI_INT), *const s = record_of(MPI_SHORT),
                       *const d = record_of(MPI_DOUBLE), *const lb = record_of(MPI_LB),
                       *const ub = record_of(MPI_UB), *const short_int = record_of(MPI_SHORT_INT);
  // Two ints in reversed order: as many bytes as its extent, yet not one run.
  StructRecord reversed({{i, 4, 1}, {i, 0, 1}}, 8, 8);
  // As a hindexed record it serves twice: as a component that is not contiguous, and at the end as
  // a type that the struct rule must leave alone.
  reversed.record.kind = MPIR_KIND_HINDEXED;

  const struct {
    const char *what;
    std::vector<Block> blocks;
    int size;
    MPI_Aint extent;
    bool contiguous;
  } cases[] = {
      {"two ints back to back", {{i, 0, 1}, {i, 4, 1}}, 8, 8, true},
      {"two ints with a gap", {{i, 0, 1}, {i, 8, 1}}, 8, 12, false},
      {"a block of two ints, then one", {{i, 0, 2}, {i, 8, 1}}, 12, 12, true},
      {"block length overlapping the next block", {{i, 0, 2}, {i, 4, 1}}, 12, 12, false},
      {"short then int: padding", {{s, 0, 1}, {i, 4, 1}}, 6, 8, false},
      {"first block not at 0", {{i, 4, 1}, {i, 8, 1}}, 8, 8, false},
      {"blocks out of order", {{i, 4, 1}, {i, 0, 1}}, 8, 8, false},
      {"int then the UB marker", {{i, 0, 1}, {ub, 4, 1}}, 4, 4, true},
      {"markers around an int", {{lb, 0, 1}, {i, 0, 1}, {ub, 4, 1}}, 4, 4, true},
      {"a zero-length block first", {{d, 0, 0}, {i, 0, 1}}, 4, 4, true},
      {"a zero-length block between", {{i, 0, 1}, {d, 4, 0}, {i, 4, 1}}, 8, 8, true},
      {"a component that is not one run", {{&reversed.record, 0, 1}, {i, 8, 1}}, 12, 12, false},
      {"a non-contiguous last component", {{i, 0, 1}, {short_int, 4, 1}}, 10, 10, false},
      {"no blocks at all", {}, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The record is built by hand, so size and extent are exactly those of the case.
    StructRecord type(c.blocks, c.size, c.extent);
    MPI_Datatype handle = type.record.self;
    ASSERT_EQ(MPI_Type_commit(&handle), MPI_SUCCESS);
    EXPECT_EQ(handle, type.record.self);
    EXPECT_EQ(type.record.committed, 1);
    EXPECT_EQ(type.record.is_contig, c.contiguous);
    // Becoming contiguous clears old_type; otherwise it still points to the record itself.
    EXPECT_EQ(type.record.old_type, c.contiguous ? nullptr : &type.record);
  }

  // The rule is for structs: the reversed hindexed record stays as it is.
  MPI_Datatype handle = reversed.record.self;
  ASSERT_EQ(MPI_Type_commit(&handle), MPI_SUCCESS);
  // Its 8 bytes fill its extent of 8, yet it is only marked as committed.
  EXPECT_EQ(reversed.record.is_contig, 0);
  EXPECT_EQ(reversed.record.committed, 1);
}

TEST_F(Commit, ADerivedTypeIsCommittedInPlace) {
  MPI_Datatype pair = make_contiguous(record_of(MPI_DOUBLE), 2);
  // Committing through a copy keeps the first handle for comparison: the type must stay under the
  // same number.
  MPI_Datatype handle = pair;
  EXPECT_EQ(record_of(pair)->committed, 0);
  EXPECT_EQ(MPI_Type_commit(&handle), MPI_SUCCESS);
  EXPECT_EQ(handle, pair);
  EXPECT_EQ(record_of(pair)->committed, 1);
  // Unlike a converted struct, a contiguous type keeps its old_type.
  EXPECT_EQ(record_of(pair)->old_type, record_of(MPI_DOUBLE));
  EXPECT_EQ(MPI_Type_free(&handle), MPI_SUCCESS);
}

}  // namespace
