// Inclusion and exclusion by (first, last, stride) ranges on the world's group of 8, seen
// from world rank 2.
#include <gtest/gtest.h>

#include <climits>

#include "group_fixture.h"

namespace {

// The local rank expected when world rank 2 is not in the resulting group.
constexpr int U = MPI_UNDEFINED;
using Ranges = std::vector<std::array<int, 3>>;

// A range walks from first by stride until it passes last, so (7,0,-4) gives 7 and 3 and stops
// before -1. The local rank is the position of world rank 2 in the result: 1 in {0,2,4,6}. Where
// inclusion repeats it, as in {2,5,2}, the later position, 2, is expected.
TEST_F(Groups, RangesIncludeAndExclude) {
  const bool incl = true, excl = false;
  // The extreme rows pin the walk at the limits of int. From 5 with stride INT_MAX the next step
  // would overflow, so only 5 is taken. From 3 with stride INT_MIN the next value is INT_MIN + 3:
  // past an end of INT_MIN + 8, so the range is just {3}, but within an end of INT_MIN, so it is
  // reported as an invalid rank.
  const struct {
    bool include;
    Ranges ranges;
    Members result;  // for a success
    int local_rank;
    const char *text;  // for a failure
  } cases[] = {
      {incl, {{0, 6, 3}}, {0, 3, 6}, U, nullptr},
      {incl, {{6, 0, -3}}, {6, 3, 0}, U, nullptr},
      {incl, {{0, 7, 2}}, {0, 2, 4, 6}, 1, nullptr},
      {incl, {{1, 8, 3}}, {1, 4, 7}, U, nullptr},  // last need not be a member
      {incl, {{7, 0, -4}}, {7, 3}, U, nullptr},
      {incl, {{7, -3, -4}}, {}, 0, "Invalid rank -1"},
      {incl, {{2, 2, 1}, {5, 5, -1}, {2, 2, 1}}, {2, 5, 2}, 2, nullptr},
      {incl, {{5, INT_MAX, INT_MAX}}, {5}, U, nullptr},
      {incl, {{3, INT_MIN + 8, INT_MIN}}, {3}, U, nullptr},
      {incl, {{3, INT_MIN, INT_MIN}}, {}, 0, "Invalid rank -2147483645"},
      {incl, {{0, 9, 3}}, {}, 0, "Invalid rank 9"},
      {incl, {{0, 4, 1}, {-1, 3, 1}}, {}, 0, "Invalid rank -1"},
      {incl, {{0, INT_MAX, INT_MAX / 2}}, {}, 0, "Invalid rank 1073741823"},
      {incl, {{7, INT_MIN, INT_MIN}}, {}, 0, "Invalid rank -2147483641"},
      {incl, {{6, INT_MIN, -3}}, {}, 0, "Invalid rank -3"},
      {incl, {{INT_MAX, 0, -1}}, {}, 0, "Invalid rank 2147483647"},
      {incl, {{5, 1, 2}}, {}, 0, "Range (5,1,2) does not terminate"},
      {incl, {{1, 5, -2}}, {}, 0, "Range (1,5,-2) does not terminate"},
      {incl, {{0, 1, 0}}, {}, 0, "Invalid argument"},
      // Every range's stride and end are checked before any rank.
      {incl, {{0, 9, 1}, {3, 1, 1}}, {}, 0, "Range (3,1,1) does not terminate"},
      {excl, {{0, 9, 1}, {3, 1, 1}}, {}, 0, "Invalid rank 8"},
      {excl, {{1, 8, 3}}, {0, 2, 3, 5, 6}, 1, nullptr},
      {excl, {{0, 3, 1}, {5, 2, -1}}, {6, 7}, U, nullptr},
      {excl, {{6, 0, -3}, {1, 1, 1}}, {2, 4, 5, 7}, 0, nullptr},
      {excl, {{0, 7, 1}}, {}, U, nullptr},
      {excl, {{0, 1, 0}}, {}, 0, "Zero stride is incorrect"},
      {excl, {{5, 1, 2}}, {}, 0, "Range (5,1,2) does not terminate"},
      {excl, {{0, INT_MAX, INT_MAX}}, {}, 0, "Invalid rank 2147483647"},
      {excl, {{0, 1, 1}, {0, 1, 0}}, {}, 0, "Zero stride is incorrect"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.include ? "range_incl " : "range_excl ")
                                    << testing::PrintToString(c.ranges));
    Ranges ranges = c.ranges;
    const int n = static_cast<int>(ranges.size());
    // The calls take rows of three plain ints, so the copied arrays are viewed that way.
    auto *triples = reinterpret_cast<int(*)[3]>(ranges.data());
    // Read before the call, because an empty result is the shared empty group with one reference
    // more.
    const int refs = record(MPI_GROUP_EMPTY)->ref_count;
    // A marker value: a failing call must leave it untouched.
    MPI_Group result = 77;
    const int code = c.include ? MPI_Group_range_incl(world_, n, triples, &result)
                               : MPI_Group_range_excl(world_, n, triples, &result);
    if (c.text != nullptr) {
      // This also empties the list of recorded failures, so the next failing row again finds
      // exactly one.
      expect_raised(code, c.include ? "MPI_GROUP_RANGE_INCL" : "MPI_GROUP_RANGE_EXCL", c.text);
      EXPECT_EQ(result, 77);
      continue;
    }
    ASSERT_EQ(code, MPI_SUCCESS);
    expect_result(result, c.result, c.local_rank,
                  c.result.empty() ? MPI_GROUP_EMPTY : MPI_GROUP_NULL, refs);
  }
}

TEST_F(Groups, RangesOfNoneOrOnTheEmptyGroup) {
  // A zero stride is refused when a range is examined, so success below shows that this one was
  // not.
  int ranges[1][3] = {{0, 1, 0}};
  // These counts serve all the steps below, since expect_result frees what it checks and so
  // restores them.
  const int world_refs = record(world_)->ref_count;
  const int empty_refs = record(MPI_GROUP_EMPTY)->ref_count;
  MPI_Group result;
  // Excluding nothing hands the world's group itself back, while including nothing gives the empty
  // group.
  ASSERT_EQ(MPI_Group_range_excl(world_, 0, ranges, &result), MPI_SUCCESS);
  expect_result(result, members_of(world_), 2, world_, world_refs);
  ASSERT_EQ(MPI_Group_range_incl(world_, 0, ranges, &result), MPI_SUCCESS);
  expect_result(result, {}, U, MPI_GROUP_EMPTY, empty_refs);
  // The empty group's ranges are never looked at.
  ASSERT_EQ(MPI_Group_range_incl(MPI_GROUP_EMPTY, 1, ranges, &result), MPI_SUCCESS);
  expect_result(result, {}, U, MPI_GROUP_EMPTY, empty_refs);
  ASSERT_EQ(MPI_Group_range_excl(MPI_GROUP_EMPTY, 1, ranges, &result), MPI_SUCCESS);
  expect_result(result, {}, U, MPI_GROUP_EMPTY, empty_refs);
  EXPECT_EQ(MPI_Group_range_incl(world_, -1, ranges, &result), MPI_ERR_ARG);
  EXPECT_EQ(MPI_Group_range_excl(world_, -1, ranges, &result), MPI_ERR_ARG);
  // Both negative counts are recorded, as nothing clears the list between the two calls.
  EXPECT_EQ(g_raised.size(), 2u);
}

}  // namespace
