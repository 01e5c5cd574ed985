// The constructors: the record each makes (shape, bounds, size, elements, alignment, where
// its data lies), the order of their checks, and what a failed construction leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "constructor_failure.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "predefined_fixture.h"
#include "type_map.h"

namespace {

using Constructors = PredefinedTypes;

// Types made along the way of a case, freed at its end.
struct Made {
  // Kept in the order of creation, so a component comes before the types built over it.
  std::vector<MPI_Datatype> handles;
  // Hands the same handle back, so that a kept type can be passed straight on as the component of
  // the next one.
  MPI_Datatype keep(MPI_Datatype t) {
    handles.push_back(t);
    return t;
  }
  // Frees in reverse, the outer types before the components they were built from. Results are not
  // checked here. Each free writes the null handle back into the vector's own element, which is
  // why the loop passes the element's address.
  ~Made() {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) MPI_Type_free(&*it);
  }
};

// Registers the new type with made, so the caller must not free it as well. The failure check is
// not fatal: the null start value means that a failed call leaves no stray number in the list.
MPI_Datatype contiguous(Made &made, int count, MPI_Datatype old) {
  MPI_Datatype t = MPI_DATATYPE_NULL;
  EXPECT_EQ(MPI_Type_contiguous(count, old, &t), MPI_SUCCESS);
  return made.keep(t);
}

// The three lists must be equally long, because the count comes from lengths alone and the other
// two are read by the same index. Empty blocks and the markers MPI_LB and MPI_UB count as entries
// too.
MPI_Datatype structure(Made &made, std::vector<int> lengths, std::vector<MPI_Aint> at,
                       std::vector<MPI_Datatype> types) {
  MPI_Datatype t = MPI_DATATYPE_NULL;
  EXPECT_EQ(MPI_Type_struct(static_cast<int>(lengths.size()), lengths.data(), at.data(),
                            types.data(), &t),
            MPI_SUCCESS);
  return made.keep(t);
}

// Commits through a local copy of the handle and returns that copy, so the call can sit inside an
// expression. It does not register the type: the caller must have kept it already.
MPI_Datatype committed(MPI_Datatype t) {
  EXPECT_EQ(MPI_Type_commit(&t), MPI_SUCCESS);
  return t;
}

// Expected record fields, in the order the table's braces fill them, so inserting a field shifts
// the meaning of each row. In the rows below, extent equals ub minus lb, while size counts data
// bytes without gaps or padding.
struct Shape {
  MPIR_DatatypeKind kind;
  int count;
  MPI_Aint lb, ub, extent;
  int size, elements, align, is_contig, has_lb, has_ub;
};

// Each row builds one type, compares its record field by field with the worked numbers, then asks
// the public queries for the same values. The numbers assume a 4-byte int, a 2-byte short and an
// 8-byte double.
TEST_F(Constructors, RecordsOfEveryShape) {
  const struct {
    const char *what;
    std::function<MPI_Datatype(Made &)> make;
    Shape shape;
    // The order is that of the blocks as given, not of addresses, so an hindexed row may list 16
    // and 20 before 0.
    std::vector<MPI_Aint> offsets;  // of the basic elements, in order
    MPI_Datatype base;              // old_type; 0: not checked
  } cases[] = {
      {"vector with stride equal to block length is contiguous",
       [](Made &m) {
         // Three blocks of two ints with a stride of two leave no gap, so the record holds 3 * 2 =
         // 6 ints, 24 bytes, and no trace of the blocks.
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_vector(3, 2, 2, MPI_INT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_CONTIG, 6, 0, 24, 24, 24, 6, 4, 1, 0, 0},
       {0, 4, 8, 12, 16, 20},
       MPI_INT},
      {"vector of one block is contiguous",
       [](Made &m) {
         MPI_Datatype t;
         // With one block the stride of 7 is never stepped over: the extent is 5 * 4 = 20 bytes,
         // not 28.
         EXPECT_EQ(MPI_Type_vector(1, 5, 7, MPI_INT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_CONTIG, 5, 0, 20, 20, 20, 5, 4, 1, 0, 0},
       {0, 4, 8, 12, 16},
       MPI_INT},
      {"vector with gaps is an hvector",
       [](Made &m) {
         MPI_Datatype t;
         // The stride of 4 ints becomes 16 bytes. The last block starts at 32 and ends at 40, so
         // the extent is 40 with no gap after it, while the size is 6 * 4 = 24.
         EXPECT_EQ(MPI_Type_vector(3, 2, 4, MPI_INT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HVECTOR, 3, 0, 40, 40, 24, 6, 4, 0, 0, 0},
       {0, 4, 16, 20, 32, 36},
       MPI_INT},
      {"hvector with a negative stride",
       [](Made &m) {
         MPI_Datatype t;
         // The stride is in bytes here. The blocks start at 0, -8 and -16, so the lower bound
         // comes from the last block and the upper bound, 0 + 4, from the first: the extent is 4 +
         // 16 = 20.
         EXPECT_EQ(MPI_Type_hvector(3, 1, -8, MPI_INT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HVECTOR, 3, -16, 4, 20, 12, 3, 4, 0, 0, 0},
       {0, -8, -16},
       MPI_INT},
      {"hvector with no data is the empty type",
       [](Made &m) {
         MPI_Datatype t;
         // A block length of 0 drops the old type as well: the record names MPI_INT with alignment
         // 4, although MPI_DOUBLE was passed. A contiguous type of count 0, further down, keeps
         // MPI_DOUBLE as its old type.
         EXPECT_EQ(MPI_Type_hvector(4, 0, 64, MPI_DOUBLE, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_CONTIG, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0},
       {},
       MPI_INT},
      {"contiguous of contiguous flattens to the base",
       [](Made &m) { return contiguous(m, 3, contiguous(m, 2, MPI_INT)); },
       {MPIR_KIND_CONTIG, 6, 0, 24, 24, 24, 6, 4, 1, 0, 0},
       {0, 4, 8, 12, 16, 20},
       MPI_INT},
      {"contiguous of an hvector keeps it as its base",
       [](Made &m) {
         // The vector puts shorts at 0 and 4 and has extent 6, so its second copy starts at 6 and
         // gives 6 and 10. Because of the gap it is not flattened: count stays 2 while elements is
         // 4.
         MPI_Datatype v;
         EXPECT_EQ(MPI_Type_vector(2, 1, 2, MPI_SHORT, &v), MPI_SUCCESS);
         return contiguous(m, 2, m.keep(v));
       },
       {MPIR_KIND_CONTIG, 2, 0, 12, 12, 8, 4, 2, 0, 0, 0},
       {0, 4, 6, 10},
       0},
      {"contiguous of nothing",
       [](Made &m) { return contiguous(m, 0, MPI_DOUBLE); },
       {MPIR_KIND_CONTIG, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0},
       {},
       MPI_DOUBLE},
      {"contiguous of an empty type is empty",
       [](Made &m) { return contiguous(m, 3, contiguous(m, 0, MPI_DOUBLE)); },
       {MPIR_KIND_CONTIG, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0},
       {},
       MPI_DOUBLE},
      {"hindexed with empty blocks: every block takes part in the bounds",
       [](Made &m) {
         // The blocks cover 16 to 24, nothing at -8, and 0 to 4. The empty one still pulls the
         // lower bound to -8, so the extent is 24 + 8 = 32 for 12 bytes of data.
         int lengths[] = {2, 0, 1};
         MPI_Aint at[] = {16, -8, 0};
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_hindexed(3, lengths, at, MPI_INT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HINDEXED, 3, -8, 24, 32, 12, 3, 4, 0, 0, 0},
       {16, 20, 0},
       MPI_INT},
      {"hindexed of only empty blocks is the empty type",
       [](Made &m) {
         // Displacements 8 and 16 leave no mark when no block has data: both bounds are 0. That
         // differs from the row before, where an empty block beside full ones does count.
         int lengths[] = {0, 0};
         MPI_Aint at[] = {8, 16};
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_hindexed(2, lengths, at, MPI_DOUBLE, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_CONTIG, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0},
       {},
       MPI_INT},
      {"indexed displacements count old-type extents",
       [](Made &m) {
         // Displacement 3 means 3 * 8 = 24 bytes. The second block puts doubles at 0 and 8, and
         // the upper bound is 24 + 8 = 32, leaving a hole from 16 to 24.
         int lengths[] = {1, 2};
         int at[] = {3, 0};
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_indexed(2, lengths, at, MPI_DOUBLE, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HINDEXED, 2, 0, 32, 32, 24, 3, 8, 0, 0, 0},
       {24, 0, 8},
       MPI_DOUBLE},
      {"indexed block repeats its length",
       [](Made &m) {
         // Displacements 0, 4 and 10 are in shorts, so the blocks start at bytes 0, 8 and 20. Each
         // holds two shorts, and the last ends at 24.
         int at[] = {0, 4, 10};
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_create_indexed_block(3, 2, at, MPI_SHORT, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HINDEXED, 3, 0, 24, 24, 12, 6, 2, 0, 0, 0},
       {0, 2, 8, 10, 20, 22},
       MPI_SHORT},
      {"struct padded to its alignment",
       [](Made &m) {
         // The data end at 9. The strictest alignment is that of the double, so the upper bound is
         // rounded up to 16; the size stays 9.
         return structure(m, {1, 1}, {0, 8}, {MPI_DOUBLE, MPI_CHAR});
       },
       {MPIR_KIND_STRUCT, 2, 0, 16, 16, 9, 2, 8, 0, 0, 0},
       {0, 8},
       0},
      {"struct of a char and an int",
       [](Made &m) {
         // The three bytes between char and int come from the displacements. The data end at 8,
         // already a multiple of 4, so nothing is added.
         return structure(m, {1, 1}, {0, 4}, {MPI_CHAR, MPI_INT});
       },
       {MPIR_KIND_STRUCT, 2, 0, 8, 8, 5, 2, 4, 0, 0, 0},
       {0, 4},
       0},
      {"struct of two chars needs no padding",
       [](Made &m) {
         // The chars lie back to back, yet is_contig is expected to be 0: the struct has not been
         // committed.
         return structure(m, {1, 1}, {0, 1}, {MPI_CHAR, MPI_CHAR});
       },
       {MPIR_KIND_STRUCT, 2, 0, 2, 2, 2, 2, 1, 0, 0, 0},
       {0, 1},
       0},
      {"struct below offset 0 pads its upper bound",
       [](Made &m) {
         // The data run from -4 to 1, five bytes. The upper bound moves from 1 to 4, which makes
         // the extent 8, a multiple of the int's alignment.
         return structure(m, {1, 1}, {-4, 0}, {MPI_INT, MPI_CHAR});
       },
       {MPIR_KIND_STRUCT, 2, -4, 4, 8, 5, 2, 4, 0, 0, 0},
       {-4, 0},
       0},
      {"an MPI_UB marker fixes the extent without padding",
       [](Made &m) {
         // Without the marker this would be the 16-byte struct of the earlier row. The marker at 9
         // sets the extent to 9 as it stands. It counts in count, 3, but not in elements, 2.
         return structure(m, {1, 1, 1}, {0, 8, 9}, {MPI_DOUBLE, MPI_CHAR, MPI_UB});
       },
       {MPIR_KIND_STRUCT, 3, 0, 9, 9, 9, 2, 8, 0, 0, 1},
       {0, 8},
       0},
      {"both markers",
       [](Made &m) {
         // The int covers 0 to 4, but the bounds come from the markers: 8 - (-4) = 12. The markers
         // add nothing to size, elements or the offsets.
         return structure(m, {1, 1, 1}, {-4, 0, 8}, {MPI_LB, MPI_INT, MPI_UB});
       },
       {MPIR_KIND_STRUCT, 3, -4, 8, 12, 4, 1, 4, 0, 1, 1},
       {0},
       0},
      {"a marker inherited from a component suppresses the padding",
       [](Made &m) {
         // The marker gives this component an extent of 4. Two of them put the inherited upper
         // bound at 8, and the char at 8 does not move it although its byte ends at 9. So the
         // size, 9, exceeds the extent, 8.
         const MPI_Datatype s = structure(m, {1, 1}, {0, 4}, {MPI_INT, MPI_UB});
         return structure(m, {2, 1}, {0, 8}, {s, MPI_CHAR});
       },
       {MPIR_KIND_STRUCT, 2, 0, 8, 8, 9, 3, 4, 0, 0, 1},
       {0, 4, 8},
       0},
      {"struct of no data is the empty type",
       [](Made &m) {
         // Zero block lengths make this the same empty record as for hvector and hindexed,
         // including MPI_INT as the old type.
         return structure(m, {0, 0}, {0, 8}, {MPI_INT, MPI_DOUBLE});
       },
       {MPIR_KIND_CONTIG, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0},
       {},
       MPI_INT},
      {"a struct that commit made contiguous is a unit of the contiguous types over it",
       [](Made &m) {
         // The struct holds one int and a marker at 4, so it has no gaps once committed. The two
         // contiguous layers merge into 3 * 2 = 6 copies, and has_ub stays 1 because the marker is
         // inherited.
         const MPI_Datatype s = committed(structure(m, {1, 1}, {0, 4}, {MPI_INT, MPI_UB}));
         return contiguous(m, 2, contiguous(m, 3, s));
       },
       {MPIR_KIND_CONTIG, 6, 0, 24, 24, 24, 6, 4, 1, 0, 1},
       {0, 4, 8, 12, 16, 20},
       0},
      {"contiguous of a type with a marked upper bound",
       [](Made &m) {
         // One int under a marker at 12 repeats every 12 bytes, so three copies end at 36 and
         // carry 12 bytes of data. The gaps keep is_contig at 0.
         return contiguous(m, 3, structure(m, {1, 1}, {0, 12}, {MPI_INT, MPI_UB}));
       },
       {MPIR_KIND_CONTIG, 3, 0, 36, 36, 12, 3, 4, 0, 0, 1},
       {0, 12, 24},
       0},
      {"hvector of a type with both markers",
       [](Made &m) {
         // The short sits at 0 within bounds -2 to 6, an extent of 8. Blocks of two at 0 and 20
         // put shorts at 0, 8, 20 and 28. The bounds are 0 - 2 = -2 and 28 + 6 = 34.
         const MPI_Datatype s = structure(m, {1, 1, 1}, {-2, 0, 6}, {MPI_LB, MPI_SHORT, MPI_UB});
         MPI_Datatype t;
         EXPECT_EQ(MPI_Type_hvector(2, 2, 20, s, &t), MPI_SUCCESS);
         return m.keep(t);
       },
       {MPIR_KIND_HVECTOR, 2, -2, 34, 36, 8, 4, 2, 0, 1, 1},
       {0, 8, 20, 28},
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so the types of one case are freed before the next one starts,
    // also when the assertion below leaves the test.
    Made made;
    const MPI_Datatype handle = c.make(made);
    const MPIR_Datatype *t = record_of(handle);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cookie, MPIR_DATATYPE_COOKIE);
    EXPECT_EQ(t->self, handle);
    EXPECT_EQ(t->basic, 0);
    EXPECT_EQ(t->permanent, 0);
    EXPECT_EQ(t->kind, c.shape.kind);
    EXPECT_EQ(t->count, c.shape.count);
    EXPECT_EQ(t->lb, c.shape.lb);
    EXPECT_EQ(t->ub, c.shape.ub);
    EXPECT_EQ(t->extent, c.shape.extent);
    EXPECT_EQ(t->size, c.shape.size);
    EXPECT_EQ(t->elements, c.shape.elements);
    EXPECT_EQ(t->align, c.shape.align);
    EXPECT_EQ(t->is_contig, c.shape.is_contig);
    EXPECT_EQ(t->has_lb, c.shape.has_lb);
    EXPECT_EQ(t->has_ub, c.shape.has_ub);
    // Skipped for rows that have several component types, or whose component is made inside the
    // lambda and so has no handle the table could name.
    if (c.base != MPI_DATATYPE_NULL) {
      EXPECT_EQ(t->old_type, record_of(c.base));
    }
    EXPECT_EQ(type_map(t), c.offsets);
    // The queries read the same record.
    MPI_Aint extent = -1, lb = -1, ub = -1;
    // No row expects -1, so a query that returned success without writing its output would fail
    // the comparisons below.
    int size = -1;
    EXPECT_EQ(MPI_Type_extent(handle, &extent), MPI_SUCCESS);
    EXPECT_EQ(MPI_Type_lb(handle, &lb), MPI_SUCCESS);
    EXPECT_EQ(MPI_Type_ub(handle, &ub), MPI_SUCCESS);
    EXPECT_EQ(MPI_Type_size(handle, &size), MPI_SUCCESS);
    EXPECT_EQ(extent, c.shape.extent);
    EXPECT_EQ(lb, c.shape.lb);
    EXPECT_EQ(ub, c.shape.ub);
    EXPECT_EQ(size, c.shape.size);
  }
}

// Follows the counts through a pair of doubles, a vector over it and a struct over both, then
// frees the handles while the struct still needs the components.
TEST_F(Constructors, ComponentsAreHeldUntilTheLastHolderGoes) {
  // Predefined records are shared, so their counts are compared with a starting value and not with
  // fixed numbers.
  const int double_refs = record_of(MPI_DOUBLE)->ref_count;
  const int in_use = MPIR_Datatype_pool->ninuse;
  MPI_Datatype pair, row, both;
  ASSERT_EQ(MPI_Type_contiguous(2, MPI_DOUBLE, &pair), MPI_SUCCESS);
  // A pair is 16 bytes, so the stride of two pairs is 32 and the pairs of a row start at 0, 32 and
  // 64.
  ASSERT_EQ(MPI_Type_vector(3, 1, 2, pair, &row), MPI_SUCCESS);
  int lengths[] = {1, 1};
  MPI_Aint at[] = {0, 64};
  MPI_Datatype types[] = {pair, row};
  ASSERT_EQ(MPI_Type_struct(2, lengths, at, types, &both), MPI_SUCCESS);
  EXPECT_EQ(record_of(pair)->ref_count, 3);  // its handle, the vector, the struct
  EXPECT_EQ(record_of(row)->ref_count, 2);
  // The vector and the struct refer to the pair, not to what is inside it, so the double gains one
  // reference, from the pair.
  EXPECT_EQ(record_of(MPI_DOUBLE)->ref_count, double_refs + 1);

  // The pair is flattened away by a contiguous type over it: that holds MPI_DOUBLE instead.
  MPI_Datatype flat;
  ASSERT_EQ(MPI_Type_contiguous(4, pair, &flat), MPI_SUCCESS);
  EXPECT_EQ(record_of(pair)->ref_count, 3);
  EXPECT_EQ(record_of(MPI_DOUBLE)->ref_count, double_refs + 2);

  for (MPI_Datatype *t : {&pair, &row, &flat}) ASSERT_EQ(MPI_Type_free(t), MPI_SUCCESS);
  // Read after the handles of pair and row were freed, so it works through records that the struct
  // alone keeps alive. The pair gives 0 and 8; the row, placed at 64, gives 64, 72, 96, 104, 128
  // and 136.
  EXPECT_EQ(type_map(record_of(both)), (std::vector<MPI_Aint>{0, 8, 64, 72, 96, 104, 128, 136}));
  // One free must unwind the whole tree: the struct lets go of pair and row, the row of the pair,
  // and the pair of MPI_DOUBLE.
  ASSERT_EQ(MPI_Type_free(&both), MPI_SUCCESS);
  EXPECT_EQ(MPIR_Datatype_pool->ninuse, in_use);
  EXPECT_EQ(record_of(MPI_DOUBLE)->ref_count, double_refs);
  EXPECT_TRUE(g_raised.empty());
}

// Several rows carry two faults at once; the class and kind of the code then show which check
// comes first.
TEST_F(Constructors, ChecksInTheirOrder) {
  MPI_Datatype a_free_type;
  ASSERT_EQ(MPI_Type_contiguous(1, MPI_INT, &a_free_type), MPI_SUCCESS);
  // Copied before the free, which overwrites its argument with the null handle.
  const MPI_Datatype freed = a_free_type;
  ASSERT_EQ(MPI_Type_free(&a_free_type), MPI_SUCCESS);
  // This handle has a record, but not a datatype's. It is expected to give kind 7, against kind 5
  // for the freed handle.
  const MPI_Datatype not_a_type = MPI_COMM_WORLD;

  // The first entry is valid, so a message that names index 1 proves the scan reports the position
  // of the fault.
  int one_bad[] = {1, -1};
  int two[] = {1, 1};
  int at[] = {0, 4};
  MPI_Aint at_bytes[] = {0, 4};
  // Paired with one_bad in one row, where entry 1 has both a negative length and a null type: the
  // length must be reported.
  MPI_Datatype with_null[] = {MPI_INT, MPI_DATATYPE_NULL};
  MPI_Datatype markers[] = {MPI_UB, MPI_LB};
  // The size rows pass counts that are valid one by one. 65536 * 65536 is 2^32 ints; 2^20 * 2^10
  // is 2^30 ints, which an int can count, but they take 2^32 bytes.
  const ConstructorFailure cases[] = {
      {"old type without a record, before the count",
       [&](MPI_Datatype *t) { return MPI_Type_vector(-1, 1, 1, freed, t); }, "MPI_TYPE_VECTOR",
       MPI_ERR_TYPE, 5, nullptr},
      {"old type that is not a datatype",
       [&](MPI_Datatype *t) { return MPI_Type_contiguous(1, not_a_type, t); },
       "MPI_TYPE_CONTIGUOUS", MPI_ERR_TYPE, 7, nullptr},
      {"negative count, before the block length",
       [](MPI_Datatype *t) { return MPI_Type_hvector(-1, -1, 8, MPI_INT, t); }, "MPI_TYPE_HVECTOR",
       MPI_ERR_COUNT, 0, nullptr},
      {"negative block length of a vector, before a marker as old type",
       [](MPI_Datatype *t) { return MPI_Type_vector(2, -1, 1, MPI_UB, t); }, "MPI_TYPE_VECTOR",
       MPI_ERR_ARG, 0, nullptr},
      {"a marker as old type", [](MPI_Datatype *t) { return MPI_Type_contiguous(2, MPI_LB, t); },
       "MPI_TYPE_CONTIGUOUS", MPI_ERR_TYPE, 0, nullptr},
      {"negative block length of indexed",
       [&](MPI_Datatype *t) { return MPI_Type_indexed(2, one_bad, at, MPI_INT, t); },
       "MPI_TYPE_INDEXED", MPI_ERR_ARG, 31, "Invalid value in blocklens[1] = -1"},
      {"negative block length of hindexed",
       [&](MPI_Datatype *t) { return MPI_Type_hindexed(2, one_bad, at_bytes, MPI_INT, t); },
       "MPI_TYPE_HINDEXED", MPI_ERR_ARG, 0, nullptr},
      {"negative block length of an indexed block",
       [&](MPI_Datatype *t) { return MPI_Type_create_indexed_block(2, -3, at, MPI_INT, t); },
       "MPI_TYPE_CREATE_INDEXED_BLOCK", MPI_ERR_ARG, 33, "Invalid blocklength argument = -3"},
      {"negative count of a struct",
       [&](MPI_Datatype *t) { return MPI_Type_struct(-2, two, at_bytes, markers, t); },
       "MPI_TYPE_STRUCT", MPI_ERR_COUNT, 1, "Invalid count argument is -2"},
      {"negative block length of a struct",
       [&](MPI_Datatype *t) { return MPI_Type_struct(2, one_bad, at_bytes, with_null, t); },
       "MPI_TYPE_STRUCT", MPI_ERR_ARG, 31, "Invalid value in blocklens[1] = -1"},
      {"null type in a struct",
       [&](MPI_Datatype *t) { return MPI_Type_struct(2, two, at_bytes, with_null, t); },
       "MPI_TYPE_STRUCT", MPI_ERR_TYPE, 13, "Datatype in array old_types[1] is NULL"},
      {"null arrays",
       [](MPI_Datatype *t) { return MPI_Type_hindexed(2, nullptr, nullptr, MPI_INT, t); },
       "MPI_TYPE_HINDEXED", MPI_ERR_ARG, 0, nullptr},
      {"a size beyond an int, found by the inner constructor",
       [](MPI_Datatype *t) { return MPI_Type_vector(65536, 65536, 65536, MPI_INT, t); },
       "MPI_TYPE_VECTOR", MPI_ERR_COUNT, 0, nullptr},
      {"an hvector of more bytes than an int holds",
       [](MPI_Datatype *t) { return MPI_Type_hvector(1 << 20, 1 << 10, 1 << 14, MPI_INT, t); },
       "MPI_TYPE_HVECTOR", MPI_ERR_COUNT, 0, nullptr},
      {"bounds beyond the address range",
       [](MPI_Datatype *t) { return MPI_Type_hvector(3, 1, INTPTR_MAX, MPI_INT, t); },
       "MPI_TYPE_HVECTOR", MPI_ERR_COUNT, 0, nullptr},
      {"indexed displacements of more elements than fit",
       [](MPI_Datatype *t) {
         // Each block fits by itself, but together they hold 2 * INT_MAX chars, more than an int
         // can count.
         int lengths[] = {INT_MAX, INT_MAX};
         int where[] = {0, 1};
         return MPI_Type_indexed(2, lengths, where, MPI_CHAR, t);
       },
       "MPI_TYPE_INDEXED", MPI_ERR_COUNT, 0, nullptr},
  };
  // A fatal assertion inside the helper returns from the helper alone, so the remaining rows still
  // run.
  for (const auto &c : cases) expect_failure(c);

  // Tested apart from the table, because expect_failure passes a real output pointer and inspects
  // what is left in it.
  g_raised.clear();
  EXPECT_EQ(MPI_Type_contiguous(1, MPI_INT, nullptr), MPI_ERR_ARG);
  EXPECT_EQ(g_raised.size(), 1u);
}

TEST_F(Constructors, AStructFailingHalfWayGivesEverythingBack) {
  MPI_Datatype pair;
  ASSERT_EQ(MPI_Type_contiguous(2, MPI_INT, &pair), MPI_SUCCESS);
  // Taken after the pair is made, so the pair's own reference to MPI_INT is part of the starting
  // value.
  const int int_refs = record_of(MPI_INT)->ref_count;
  const int in_use = MPIR_Datatype_pool->ninuse;
  int lengths[] = {1, 2, 1};
  MPI_Aint at[] = {0, 8, 32};
  // The handle that is no datatype comes last, behind two valid components, so the failure must
  // undo any references already taken on those.
  MPI_Datatype types[] = {MPI_INT, pair, MPI_COMM_WORLD};
  // Any value but the null handle serves: it shows that the failing call overwrote the output.
  MPI_Datatype result = 777;
  const int code = MPI_Type_struct(3, lengths, at, types, &result);
  EXPECT_EQ(class_of(code), MPI_ERR_TYPE);
  EXPECT_EQ(kind_of(code), 7);
  EXPECT_EQ(g_raised.back().routine, "MPI_TYPE_STRUCT");
  EXPECT_EQ(result, MPI_DATATYPE_NULL);
  EXPECT_EQ(record_of(MPI_INT)->ref_count, int_refs);
  // The one reference left is that of the pair's own handle.
  EXPECT_EQ(record_of(pair)->ref_count, 1);
  EXPECT_EQ(MPIR_Datatype_pool->ninuse, in_use);
  ASSERT_EQ(MPI_Type_free(&pair), MPI_SUCCESS);
}

}  // namespace
