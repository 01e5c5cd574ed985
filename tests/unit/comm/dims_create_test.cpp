// MPI_Dims_create: every result is fixed, since programs build their grids from it; the
// approximate root that sets the targets; and the refusals, raised on MPI_COMM_WORLD.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "mpi/comm/dims_create.h"
#include "support/started_world.h"

namespace {

class DimsCreate : public StartedWorld<1, 0> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
  }
};

TEST_F(DimsCreate, FillsTheFreeDimensionsExactly) {
  const std::vector<int> twos(17, 2);
  std::vector<int> four_then_twos = {4};
  four_then_twos.insert(four_then_twos.end(), 15, 2);
  std::vector<int> four_then_seventeen_twos = {4};
  four_then_seventeen_twos.insert(four_then_seventeen_twos.end(), 17, 2);
  const struct {
    int nnodes;
    std::vector<int> dims;  // the zero entries are free
    std::vector<int> expected;
  } cases[] = {
      {6, {0, 0}, {3, 2}},
      {12, {0, 0}, {4, 3}},
      {12, {0, 0, 0}, {3, 2, 2}},
      {7, {0, 0}, {7, 1}},
      {36, {0, 0}, {6, 6}},
      {24, {0, 0, 0}, {4, 3, 2}},
      {36, {0, 0, 0}, {4, 3, 3}},
      {48, {0, 0}, {8, 6}},
      {48, {0, 0, 0}, {4, 4, 3}},
      {60, {0, 0, 0}, {5, 4, 3}},
      {64, {0, 0, 0}, {8, 4, 2}},
      {90, {0, 0, 0}, {6, 5, 3}},
      {100, {0, 0, 0}, {5, 5, 4}},
      {120, {0, 0, 0, 0}, {5, 4, 3, 2}},
      {210, {0, 0}, {15, 14}},
      {360, {0, 0, 0}, {10, 6, 6}},
      {720, {0, 0, 0, 0}, {6, 6, 5, 4}},
      {1000, {0, 0, 0}, {10, 10, 10}},
      {1024, {0, 0, 0}, {16, 8, 8}},
      {2310, {0, 0, 0}, {15, 14, 11}},
      {16, {0, 0, 0, 0}, {2, 2, 2, 2}},
      {131072, std::vector<int>(16, 0), four_then_twos},
      {1 << 19, std::vector<int>(18, 0), four_then_seventeen_twos},
      {1009, {0, 0}, {1009, 1}},
      {1, {0, 0, 0}, {1, 1, 1}},
      {24, {0, 3, 0}, {4, 3, 2}},
      {12, {2, 6}, {2, 6}},
      {994008, {0}, {994008}},
      {994009, {997, 0}, {997, 997}},
  };
  for (const auto &c : cases) {
    std::vector<int> dims = c.dims;
    EXPECT_EQ(MPI_Dims_create(c.nnodes, static_cast<int>(dims.size()), dims.data()), MPI_SUCCESS)
        << c.nnodes;
    EXPECT_EQ(dims, c.expected) << c.nnodes << " in " << c.dims.size();
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(DimsCreate, RefusalsLeaveDimsAsTheyWere) {
  const struct {
    int nnodes;
    std::vector<int> dims;
    int error_class;
    std::string text;
  } cases[] = {
      {0, {0, 0}, MPI_ERR_ARG, "Invalid argument"},
      {6, {}, MPI_ERR_ARG, "Invalid argument"},
      {12, {0, -2, 0}, MPI_ERR_DIMS, "Invalid dimension argument dims[1] = -2"},
      {12, {2, 5}, MPI_ERR_DIMS, "Tensor product size (10) does not match nnodes (12)"},
      {12, {2, 4, 0}, MPI_ERR_DIMS, "Can not partition nodes as requested"},
      // A product far past nnodes is reported, not wrapped back onto it.
      {1 << 30,
       {1 << 15, 1 << 15, 4},
       MPI_ERR_DIMS,
       "Tensor product size (2147483647) does not match nnodes (1073741824)"},
      {994009, {0}, MPI_ERR_INTERN, "Internal MPI error! Invalid data for factorAndcombine"},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    std::vector<int> dims = c.dims;
    const int code = MPI_Dims_create(c.nnodes, static_cast<int>(dims.size()), dims.data());
    int error_class = -1;
    MPI_Error_class(code, &error_class);
    EXPECT_EQ(error_class, c.error_class) << c.text;
    EXPECT_EQ(text_of(code), c.text);
    EXPECT_EQ(dims, c.dims);
    ASSERT_EQ(g_raised.size(), 1u) << c.text;
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
    EXPECT_EQ(g_raised[0].routine, "MPI_DIMS_CREATE");
  }
}

// The root is approximate, and the results above depend on exactly these values. Powers
// that no longer fit 64 bits (k^k from k = 16) must give 1, not a division by a wrapped 0.
TEST(IntRoot, GivesTheApproximateRootTheDealingUses) {
  const struct {
    unsigned x, k, root;
  } cases[] = {
      {1000, 3, 10},
      {100, 2, 10},
      {12, 2, 3},
      {64, 3, 2},
      {75768, 3, 43},
      {24, 3, 1},
      {8, 2, 2},
      {0, 3, 1},
      {5, 0, 1},
      {1, 1, 1},
      {UINT_MAX, 2, 32767},
      {UINT_MAX, 15, 1},
      {UINT_MAX, 16, 1},
      {UINT_MAX, 17, 1},
      {UINT_MAX, 31, 1},
      {UINT_MAX, 40, 1},
      {994008, 16, 1},
  };
  for (const auto &c : cases) EXPECT_EQ(MPIR_Int_root(c.x, c.k), c.root) << c.x << ", " << c.k;
}

// The factorisation of every count it accepts, into up to 6 extents, multiplies back to the
// count, with no extent of 0 and no factor lost or counted twice.
TEST(FactorAndCombine, EveryCountMultipliesBack) {
  for (int d = 1; d <= 6; ++d)
    for (int n = 1; n < 20000; ++n) {
      std::vector<int> out(static_cast<std::size_t>(d), -1);
      ASSERT_EQ(MPIR_Factor_and_combine(n, d, out.data()), MPI_SUCCESS);
      long long product = 1;
      for (int extent : out) {
        ASSERT_GE(extent, 1) << n << " in " << d;
        product *= extent;
      }
      ASSERT_EQ(product, n) << n << " in " << d;
    }
}

}  // namespace
