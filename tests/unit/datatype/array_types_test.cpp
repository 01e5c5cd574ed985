// Distributed-array and subarray types: for every rank of a grid, the offsets where the
// type's data lies must be the owned elements a plain loop over the global array finds, in
// the order of the array's layout; the ranks together cover the array once. Then the checks,
// and what a failure leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <vector>

#include "constructor_failure.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "predefined_fixture.h"
#include "type_map.h"

namespace {

using ArrayTypes = PredefinedTypes;

// The indices of one dimension that process `coordinate` of `nprocs` owns, ascending.
std::vector<int> owned(int distrib, int gsize, int nprocs, int coordinate, int darg) {
  // This is the plain reference the constructors are measured against: it tests each index by
  // itself and builds no types. A coordinate that owns nothing gets an empty list.
  std::vector<int> indices;
  for (int j = 0; j < gsize; ++j) {
    // Stays true for MPI_DISTRIBUTE_NONE, where the single process of the dimension owns every
    // index.
    bool mine = true;
    if (distrib == MPI_DISTRIBUTE_BLOCK) {
      // The default block is the size divided by the processes, rounded up: 10 over 4 gives 13 / 4
      // = 3, so coordinates 0 to 2 own three indices each and coordinate 3 only index 9.
      const int m = darg == MPI_DISTRIBUTE_DFLT_DARG ? (gsize + nprocs - 1) / nprocs : darg;
      // With m = 4 and 9 indices, the quotients run from 0 to 2, so coordinate 3 of 4 owns
      // nothing.
      mine = j / m == coordinate;
    } else if (distrib == MPI_DISTRIBUTE_CYCLIC) {
      const int m = darg == MPI_DISTRIBUTE_DFLT_DARG ? 1 : darg;
      // Evaluated from left to right: the block number first, then its turn among the processes.
      // With m = 2 and 3 processes, index 8 is in block 4 and 4 % 3 = 1, so coordinate 1 owns 2,
      // 3, 8 and 9 of 11.
      mine = j / m % nprocs == coordinate;
    }
    if (mine) indices.push_back(j);
  }
  return indices;
}

// Byte offsets of the elements picked in each dimension, the fastest dimension innermost:
// the layout of the global array in that order.
std::vector<MPI_Aint> layout(const std::vector<int> &sizes,
                             const std::vector<std::vector<int>> &picked, int order,
                             MPI_Aint extent) {
  const int n = static_cast<int>(sizes.size());
  // In C order the last dimension varies fastest, so the natural sequence already runs from slow
  // to fast; Fortran order is its reverse.
  std::vector<int> slow_to_fast(n);  // dimensions from the slowest
  std::iota(slow_to_fast.begin(), slow_to_fast.end(), 0);
  if (order == MPI_ORDER_FORTRAN) std::reverse(slow_to_fast.begin(), slow_to_fast.end());
  std::vector<MPI_Aint> scale(n);
  MPI_Aint s = 1;
  // Walks from the fastest dimension, whose step is one element, and multiplies by each size
  // passed. Sizes {4, 6} give steps {6, 1} in C order and {1, 4} in Fortran order.
  for (int k = n - 1; k >= 0; --k) {
    scale[slow_to_fast[k]] = s;
    s *= sizes[slow_to_fast[k]];
  }
  // Starts from one offset and replaces each offset by one per picked index, dimension by
  // dimension. Going from slow to fast leaves the offsets in memory order when the picked indices
  // ascend. An empty dimension empties the whole list, which is right for a rank without elements.
  std::vector<MPI_Aint> offsets{0};
  for (int k = 0; k < n; ++k) {
    const int d = slow_to_fast[k];
    std::vector<MPI_Aint> next;
    for (MPI_Aint base : offsets)
      for (int j : picked[d]) next.push_back(base + j * scale[d] * extent);
    offsets = next;
  }
  return offsets;
}

// The seed of type MPI_Aint makes the running product an MPI_Aint rather than an int. An empty
// list gives 1.
MPI_Aint product(const std::vector<int> &v) {
  return std::accumulate(v.begin(), v.end(), MPI_Aint{1}, std::multiplies<>());
}

// The frame both constructors put around the piece: lb 0, ub at the end of the array.
void expect_whole_array_frame(const MPIR_Datatype *t, MPI_Aint array_bytes, size_t elements,
                              int element_size) {
  // The piece sits in a struct between a lower and an upper bound marker, so the extent is that of
  // the whole array whatever part the rank owns.
  EXPECT_EQ(t->kind, MPIR_KIND_STRUCT);
  EXPECT_EQ(t->lb, 0);
  EXPECT_EQ(t->ub, array_bytes);
  EXPECT_EQ(t->extent, array_bytes);
  EXPECT_EQ(t->has_lb, 1);
  EXPECT_EQ(t->has_ub, 1);
  // The size counts only the data owned, so it is 0 for an empty rank while the extent keeps its
  // full value.
  EXPECT_EQ(t->size, static_cast<int>(elements) * element_size);
}

constexpr int B = MPI_DISTRIBUTE_BLOCK, C = MPI_DISTRIBUTE_CYCLIC, N = MPI_DISTRIBUTE_NONE,
              DFLT = MPI_DISTRIBUTE_DFLT_DARG;

// Builds the type for every rank of each grid and compares its map with the one computed by
// owned() and layout(). The cases include uneven last blocks, ranks that own nothing, and both
// storage orders on the same grid.
TEST_F(ArrayTypes, DarrayOwnsWhatTheGridGivesEachRank) {
  const struct {
    const char *what;
    std::vector<int> gsizes, distribs, dargs, psizes;
    int order;
  } cases[] = {
      {"block, default block size", {10}, {B}, {DFLT}, {4}, MPI_ORDER_C},
      {"block(2) over 5", {10}, {B}, {2}, {5}, MPI_ORDER_FORTRAN},
      {"block(2) over 5 of 9: the last rank short", {9}, {B}, {2}, {5}, MPI_ORDER_C},
      {"block(4) leaves ranks empty", {9}, {B}, {4}, {4}, MPI_ORDER_C},
      {"cyclic(2) over 3 of 11", {11}, {C}, {2}, {3}, MPI_ORDER_C},
      {"cyclic(2) over 3 of 10", {10}, {C}, {2}, {3}, MPI_ORDER_FORTRAN},
      {"cyclic(4) leaves a rank empty", {7}, {C}, {4}, {3}, MPI_ORDER_C},
      {"2-D block x cyclic, C order", {6, 5}, {B, C}, {DFLT, 2}, {2, 3}, MPI_ORDER_C},
      {"2-D block x cyclic, Fortran order", {6, 5}, {B, C}, {DFLT, 2}, {2, 3}, MPI_ORDER_FORTRAN},
      {"2-D cyclic with rests in both", {7, 9}, {C, C}, {2, 2}, {2, 2}, MPI_ORDER_C},
      {"2-D none x block", {3, 8}, {N, B}, {DFLT, 3}, {1, 3}, MPI_ORDER_FORTRAN},
      {"3-D cyclic x none x block, C order",
       {4, 3, 5},
       {C, N, B},
       {1, DFLT, 2},
       {2, 1, 3},
       MPI_ORDER_C},
      {"3-D cyclic x none x block, Fortran order",
       {4, 3, 5},
       {C, N, B},
       {1, DFLT, 2},
       {2, 1, 3},
       MPI_ORDER_FORTRAN},
      {"3-D block x cyclic x cyclic, Fortran order",
       {5, 6, 4},
       {B, C, C},
       {DFLT, 3, 1},
       {2, 2, 2},
       MPI_ORDER_FORTRAN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const int ndims = static_cast<int>(c.gsizes.size());
    const int size = static_cast<int>(product(c.psizes));
    const MPI_Aint array_bytes = product(c.gsizes) * 4;
    // Counts, per byte offset, how many ranks claim it; it is filled over all ranks and judged
    // after the loop.
    std::map<MPI_Aint, int> owners;
    // Taken before the first rank, so an intermediate type left behind by any rank shows up in the
    // comparison at the end.
    const int in_use = MPIR_Datatype_pool->ninuse;
    for (int rank = 0; rank < size; ++rank) {
      SCOPED_TRACE(rank);
      std::vector<std::vector<int>> picked(ndims);
      // p is the number of ranks that share one coordinate in this dimension. On a {2, 3} grid
      // rank 5 has p = 3 and coordinate 1 with 2 left over, then p = 1 and coordinate 2. The
      // storage order plays no part here; only layout() uses it.
      for (int i = 0, p = size, r = rank; i < ndims; ++i) {  // row-major grid coordinates
        p /= c.psizes[i];
        picked[i] = owned(c.distribs[i], c.gsizes[i], c.psizes[i], r / p, c.dargs[i]);
        r %= p;
      }
      const std::vector<MPI_Aint> expected = layout(c.gsizes, picked, c.order, 4);

      // The cases are const, while the constructor is given pointers to plain int, so it gets
      // copies.
      auto g = c.gsizes, d = c.distribs, a = c.dargs, p = c.psizes;
      MPI_Datatype type;
      ASSERT_EQ(MPI_Type_create_darray(size, rank, ndims, g.data(), d.data(), a.data(), p.data(),
                                       c.order, MPI_INT, &type),
                MPI_SUCCESS);
      // The record must be read before MPI_Type_free below gives the type up.
      const MPIR_Datatype *t = record_of(type);
      // Compares vectors, so the sequence of the offsets has to match as well as their values.
      EXPECT_EQ(type_map(t), expected);
      expect_whole_array_frame(t, array_bytes, expected.size(), 4);
      for (MPI_Aint offset : expected) ++owners[offset];
      ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
    }
    // Every element has exactly one owner, and nothing built along the way is left.
    EXPECT_EQ(static_cast<MPI_Aint>(owners.size()), product(c.gsizes));
    for (const auto &[offset, count] : owners) EXPECT_EQ(count, 1) << offset;
    EXPECT_EQ(MPIR_Datatype_pool->ninuse, in_use);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(ArrayTypes, DarrayPiecesAsLaidOut) {
  // Rank 1 of 4 holds elements 3 to 5 of 10: at 12 bytes, 12 bytes of data, extent 40.
  int g[] = {10}, d[] = {B}, a[] = {DFLT}, p[] = {4};
  MPI_Datatype type;
  ASSERT_EQ(MPI_Type_create_darray(4, 1, 1, g, d, a, p, MPI_ORDER_C, MPI_INT, &type), MPI_SUCCESS);
  const MPIR_Datatype *t = record_of(type);
  // Component 0 is the lower bound marker and component 1 the piece itself: element 3 of 4 bytes
  // each starts at 12.
  EXPECT_EQ(t->indices[1], 12);
  EXPECT_EQ(t->size, 12);
  EXPECT_EQ(t->extent, 40);
  int integers[4];
  MPI_Aint addresses[3];
  MPI_Datatype datatypes[3];
  // A struct of three components reports four integers, the count and three block lengths, plus
  // three displacements and three types.
  ASSERT_EQ(MPI_Type_get_contents(type, 4, 3, 3, integers, addresses, datatypes), MPI_SUCCESS);
  EXPECT_EQ(datatypes[0], MPI_LB);
  EXPECT_EQ(datatypes[2], MPI_UB);
  // The query hands out the derived piece as a type the caller must free; the two markers are
  // predefined and are not freed.
  EXPECT_EQ(MPI_Type_free(&datatypes[1]), MPI_SUCCESS);
  ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);

  // Cyclic(2) over 3 of 11, coordinate 1: elements 2, 3, 8, 9 are two whole blocks of an
  // hvector with a stride of 6 elements and no rest.
  int g11[] = {11}, dc[] = {C}, a2[] = {2}, p3[] = {3};
  ASSERT_EQ(MPI_Type_create_darray(3, 1, 1, g11, dc, a2, p3, MPI_ORDER_C, MPI_DOUBLE, &type),
            MPI_SUCCESS);
  // The piece belongs to the outer type, so it is inspected before that type is freed.
  const MPIR_Datatype *nested = record_of(type)->old_types[1];
  EXPECT_EQ(nested->kind, MPIR_KIND_HVECTOR);
  EXPECT_EQ(nested->count, 2);
  EXPECT_EQ(nested->blocklen, 2);
  // One round over 3 processes with blocks of 2 is 6 doubles, hence 48 bytes. The first block of
  // coordinate 1 starts at element 2, hence the displacement of 16 below.
  EXPECT_EQ(nested->stride, 48);
  EXPECT_EQ(record_of(type)->indices[1], 16);
  ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
}

// Compares each subarray with the box of indices it describes. For sizes {4, 6} and a {2, 3} box
// at {1, 2} in C order, the elements are 8, 9, 10, 14, 15 and 16, so the offsets start at 64 and
// jump from 80 to 112.
TEST_F(ArrayTypes, SubarrayIsTheBoxAtItsStarts) {
  const struct {
    const char *what;
    std::vector<int> sizes, subsizes, starts;
    int order;
    MPI_Aint displacement;  // of the nested type; -1: not checked
  } cases[] = {
      {"2-D, C order", {4, 6}, {2, 3}, {1, 2}, MPI_ORDER_C, (1 * 6 + 2) * 8},
      {"2-D, Fortran order", {4, 6}, {2, 3}, {1, 2}, MPI_ORDER_FORTRAN, (1 + 4 * 2) * 8},
      {"1-D is a contiguous piece", {9}, {4}, {5}, MPI_ORDER_C, 40},
      {"full rows make one run", {3, 5}, {2, 5}, {1, 0}, MPI_ORDER_C, 40},
      {"3-D, C order", {3, 4, 5}, {2, 2, 3}, {1, 1, 2}, MPI_ORDER_C, -1},
      {"3-D, Fortran order", {3, 4, 5}, {2, 2, 3}, {1, 1, 2}, MPI_ORDER_FORTRAN, -1},
      {"4-D, Fortran order", {2, 3, 2, 3}, {1, 2, 2, 1}, {1, 0, 0, 2}, MPI_ORDER_FORTRAN, -1},
      {"the whole array", {2, 3}, {2, 3}, {0, 0}, MPI_ORDER_FORTRAN, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const int ndims = static_cast<int>(c.sizes.size());
    std::vector<std::vector<int>> picked(ndims);
    // The box covers a consecutive range in each dimension, so starts 1 and subsize 2 pick indices
    // 1 and 2.
    for (int i = 0; i < ndims; ++i)
      for (int j = 0; j < c.subsizes[i]; ++j) picked[i].push_back(c.starts[i] + j);
    const std::vector<MPI_Aint> expected = layout(c.sizes, picked, c.order, 8);

    auto sizes = c.sizes, subsizes = c.subsizes, starts = c.starts;
    const int in_use = MPIR_Datatype_pool->ninuse;
    MPI_Datatype type;
    ASSERT_EQ(MPI_Type_create_subarray(ndims, sizes.data(), subsizes.data(), starts.data(), c.order,
                                       MPI_DOUBLE, &type),
              MPI_SUCCESS);
    const MPIR_Datatype *t = record_of(type);
    EXPECT_EQ(type_map(t), expected);
    expect_whole_array_frame(t, product(c.sizes) * 8, expected.size(), 8);
    // Zero is a real displacement, that of the whole array, which is why -1 marks the cases left
    // unchecked.
    if (c.displacement >= 0) {
      EXPECT_EQ(t->indices[1], c.displacement);
    }
    // A single dimension needs no stride between rows.
    if (ndims == 1) {
      EXPECT_EQ(t->old_types[1]->kind, MPIR_KIND_CONTIG);
    }
    ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
    EXPECT_EQ(MPIR_Datatype_pool->ninuse, in_use);
  }
}

TEST_F(ArrayTypes, ChecksAndWhatAFailureLeaves) {
  MPI_Datatype freed;
  ASSERT_EQ(MPI_Type_contiguous(2, MPI_INT, &freed), MPI_SUCCESS);
  // Freeing resets the caller's variable, so the number is saved first to offer a stale handle
  // later.
  const MPI_Datatype freed_handle = freed;
  ASSERT_EQ(MPI_Type_free(&freed), MPI_SUCCESS);

  // The defaults form a valid call: 6 processes on a 2 x 3 grid, rank 1, with blocks of 3 and of
  // 2. A case changes only what it needs, so the failure can be traced to that change.
  struct Darray {
    int size = 6, rank = 1;
    std::vector<int> gsizes{6, 5}, distribs{B, C}, dargs{DFLT, 2}, psizes{2, 3};
    int order = MPI_ORDER_C;
    MPI_Datatype old = MPI_INT;
    int operator()(MPI_Datatype *t) {
      // Derived from gsizes alone: clearing that vector is how a case asks for zero dimensions,
      // and the other vectors must keep at least as many entries.
      const int ndims = static_cast<int>(gsizes.size());
      return MPI_Type_create_darray(size, rank, ndims, gsizes.data(), distribs.data(), dargs.data(),
                                    psizes.data(), order, old, t);
    }
  };
  // Also valid as it stands: the 2 x 3 box at {1, 2} ends at 3 of 4 and at 5 of 6.
  struct Subarray {
    std::vector<int> sizes{4, 6}, subsizes{2, 3}, starts{1, 2};
    int order = MPI_ORDER_C;
    MPI_Datatype old = MPI_INT;
    int operator()(MPI_Datatype *t) {
      return MPI_Type_create_subarray(static_cast<int>(sizes.size()), sizes.data(), subsizes.data(),
                                      starts.data(), order, old, t);
    }
  };
  // Turns a change into a call that expect_failure can run. Every run starts from a new Darray, so
  // no change leaks into another case, and change is captured by value because the parameter is
  // gone once this lambda has returned.
  auto darray = [](std::function<void(Darray &)> change) {
    return [change](MPI_Datatype *t) {
      Darray call;
      change(call);
      return call(t);
    };
  };
  auto subarray = [](std::function<void(Subarray &)> change) {
    return [change](MPI_Datatype *t) {
      Subarray call;
      change(call);
      return call(t);
    };
  };
  const char *const kDarray = "MPI_TYPE_CREATE_DARRAY";
  const char *const kSubarray = "MPI_TYPE_CREATE_SUBARRAY";
  // Boundary values sit just outside what is allowed: rank 6 of 6, subsize 7 of 6, and a start of
  // 4 where 4 + 3 passes 6. In C order the last dimension is built first, so a bad distribs[0] is
  // met with one type already made, which tests the cleanup.
  const ConstructorFailure cases[] = {
      {"darray size 0", darray([](Darray &c) { c.size = 0; }), kDarray, MPI_ERR_ARG, 33,
       "Invalid size argument = 0"},
      {"negative rank", darray([](Darray &c) { c.rank = -1; }), kDarray, MPI_ERR_ARG, 33,
       "Invalid rank argument = -1"},
      {"rank outside the grid", darray([](Darray &c) { c.rank = 6; }), kDarray, MPI_ERR_ARG, 33,
       "Invalid rank argument = 6"},
      {"no dimensions", darray([](Darray &c) { c.gsizes.clear(); }), kDarray, MPI_ERR_ARG, 33,
       "Invalid ndims argument = 0"},
      {"a global size of 0", darray([](Darray &c) { c.gsizes[1] = 0; }), kDarray, MPI_ERR_ARG, 31,
       "Invalid value in array_of_gsizes[1] = 0"},
      {"a darg of 0", darray([](Darray &c) { c.dargs[0] = 0; }), kDarray, MPI_ERR_ARG, 31,
       "Invalid value in array_of_dargs[0] = 0"},
      {"a process size of 0", darray([](Darray &c) { c.psizes[1] = 0; }), kDarray, MPI_ERR_ARG, 31,
       "Invalid value in array_of_psizes[1] = 0"},
      {"a grid larger than size", darray([](Darray &c) {
         // 2 * 4 = 8 grid places for 6 processes.
         c.psizes = {2, 4};
       }),
       kDarray, MPI_ERR_ARG, 33, "Invalid size argument = 6"},
      {"a grid smaller than size", darray([](Darray &c) {
         // 1 * 3 = 3 grid places for 6 processes.
         c.psizes = {1, 3};
       }),
       kDarray, MPI_ERR_ARG, 33, "Invalid size argument = 6"},
      {"null old type", darray([](Darray &c) { c.old = MPI_DATATYPE_NULL; }), kDarray, MPI_ERR_TYPE,
       5, nullptr},
      {"an old type that is not a datatype", darray([](Darray &c) { c.old = MPI_COMM_WORLD; }),
       kDarray, MPI_ERR_TYPE, 7, nullptr},
      {"a freed old type", darray([&](Darray &c) { c.old = freed_handle; }), kDarray, MPI_ERR_TYPE,
       5, nullptr},
      {"an unknown order", darray([](Darray &c) { c.order = 99; }), kDarray, MPI_ERR_ARG, 47,
       "Invalid order argument = 99"},
      {"none over two processes, C order, after a dimension was built",
       darray([](Darray &c) { c.distribs[0] = N; }), kDarray, MPI_ERR_ARG, 37, nullptr},
      {"none over three processes, Fortran order", darray([](Darray &c) {
         // In Fortran order index 1 is the slowest dimension, as index 0 is in C order, so both
         // orders are tried with the bad value in the slowest one.
         c.distribs[1] = N;
         c.order = MPI_ORDER_FORTRAN;
       }),
       kDarray, MPI_ERR_ARG, 37, nullptr},
      {"unknown distribution, Fortran order", darray([](Darray &c) {
         // The expected failure depends on the order: the same value 7 gives this general text
         // here, and a text naming the array entry in C order.
         c.distribs[1] = 7;
         c.order = MPI_ORDER_FORTRAN;
       }),
       kDarray, MPI_ERR_ARG, 39, "Unknown distribution type"},
      {"unknown distribution, C order", darray([](Darray &c) { c.distribs[0] = 7; }), kDarray,
       MPI_ERR_ARG, 45, "Invalid value in array_of_distribs[0] = 7"},
      {"block(m) too small, C order", darray([](Darray &c) { c.dargs[0] = 2; }), kDarray,
       MPI_ERR_ARG, 51,
       "m * nprocs = 4 is < array_size = 6 and is not valid for a block(m) distribution"},
      {"block(m) too small, Fortran order", darray([](Darray &c) {
         // Two blocks of 2 cover only 4 of the 6 indices. The same change is tried in C order
         // above, since each order has its own case.
         c.dargs[0] = 2;
         c.order = MPI_ORDER_FORTRAN;
       }),
       kDarray, MPI_ERR_ARG, 51, nullptr},
      {"subarray without dimensions", subarray([](Subarray &c) { c.sizes.clear(); }), kSubarray,
       MPI_ERR_ARG, 33, "Invalid ndims argument = 0"},
      {"a size of 0", subarray([](Subarray &c) { c.sizes[0] = 0; }), kSubarray, MPI_ERR_ARG, 31,
       "Invalid value in array_of_sizes[0] = 0"},
      {"a subsize of 0", subarray([](Subarray &c) { c.subsizes[1] = 0; }), kSubarray, MPI_ERR_ARG,
       31, "Invalid value in array_of_subsizes[1] = 0"},
      {"a subsize beyond the size", subarray([](Subarray &c) { c.subsizes[1] = 7; }), kSubarray,
       MPI_ERR_ARG, 31, "Invalid value in array_of_subsizes[1] = 7"},
      {"a negative start", subarray([](Subarray &c) { c.starts[0] = -1; }), kSubarray, MPI_ERR_ARG,
       31, "Invalid value in array_of_starts[0] = -1"},
      {"a piece reaching past the array", subarray([](Subarray &c) { c.starts[1] = 4; }), kSubarray,
       MPI_ERR_ARG, 31, "Invalid value in array_of_starts[1] = 4"},
      {"subarray of the null type", subarray([](Subarray &c) { c.old = MPI_DATATYPE_NULL; }),
       kSubarray, MPI_ERR_TYPE, 5, nullptr},
      {"subarray of a marker", subarray([](Subarray &c) { c.old = MPI_UB; }), kSubarray,
       MPI_ERR_TYPE, 0, nullptr},
      {"subarray in an unknown order", subarray([](Subarray &c) { c.order = 0; }), kSubarray,
       MPI_ERR_ARG, 47, nullptr},
  };
  for (const auto &c : cases) expect_failure(c);
}

}  // namespace
