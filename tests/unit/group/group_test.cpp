// The group record, the set operations, inclusion and exclusion by rank lists, translation,
// comparison and free. The fixture's process is world rank 2.
#include <gtest/gtest.h>

#include <climits>

#include "group_fixture.h"
#include "mpi/core/error_codes.h"

namespace {

constexpr int U = MPI_UNDEFINED;

// next is the smallest power of two not below n and prev the largest not above it, so 3 gives 4
// and 2, while an exact power gives itself twice. Zero gives 1 and 0. For INT_MAX next stays at 1
// << 30, because the following power does not fit an int.
TEST(PowersOfTwo, AreTheNearestPowersAroundTheSize) {
  const struct {
    int n, next, prev;
  } cases[] = {
      {0, 1, 0},
      {1, 1, 1},
      {3, 4, 2},
      {8, 8, 8},
      {1023, 1024, 512},
      {262144, 262144, 262144},
      {262145, 524288, 262144},
      {1 << 30, 1 << 30, 1 << 30},
      {INT_MAX, 1 << 30, 1 << 30},
  };
  for (const auto &c : cases) {
    // Neither start value is an expected result, so an output left unwritten shows up.
    int next = -1, prev = -1;
    MPIR_Powers_of_2(c.n, &next, &prev);
    EXPECT_EQ(next, c.next) << c.n;
    EXPECT_EQ(prev, c.prev) << c.n;
  }
}

TEST_F(Groups, EmptyGroupAndTheWorldsGroup) {
  const MPIR_Group *empty = record(MPI_GROUP_EMPTY);
  // The handle and the library's own pointer must lead to the same record.
  ASSERT_EQ(empty, MPIR_GROUP_EMPTY);
  EXPECT_EQ(empty->cookie, MPIR_GROUP_COOKIE);
  EXPECT_EQ(empty->np, 0);
  EXPECT_EQ(empty->rank_map, nullptr);
  EXPECT_EQ(empty->local_rank, U);
  EXPECT_EQ(empty->permanent, 1);
  EXPECT_EQ(empty->self, MPI_GROUP_EMPTY);
  EXPECT_EQ(members_of(world_), (Members{0, 1, 2, 3, 4, 5, 6, 7}));
  int size = 0, rank = 0;
  ASSERT_EQ(MPI_Group_size(world_, &size), MPI_SUCCESS);
  ASSERT_EQ(MPI_Group_rank(world_, &rank), MPI_SUCCESS);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(rank, 2);
  // Eight is itself a power of two, so the floor equals the size.
  EXPECT_EQ(record(world_)->pow2_floor, 8);
}

enum class SetOp { Union, Intersection, Difference };

// Lets one table drive the three operations.
int apply(SetOp op, MPI_Group a, MPI_Group b, MPI_Group *result) {
  switch (op) {
    case SetOp::Union:
      return MPI_Group_union(a, b, result);
    case SetOp::Intersection:
      return MPI_Group_intersection(a, b, result);
    case SetOp::Difference:
      return MPI_Group_difference(a, b, result);
  }
  // Reached only for a value outside the enumeration; -1 then fails the caller's check for
  // success.
  return -1;
}

// Rows run in order on shared groups, so each operation meets the marks of the one before.
TEST_F(Groups, SetOperationsKeepTheirOrders) {
  // Union keeps the first group's order and appends what only the second has: {2,3} with {0,1,2}
  // gives {2,3,0,1}, where world rank 2 has local rank 0. Intersection and difference also follow
  // the first group, so {3,1,2} and {1,3} intersect to {3,1}. That intersection is repeated after
  // a difference on the same two groups, to show that marks left behind do not change it.
  const struct {
    SetOp op;
    Members a, b, result;
    int local_rank;
    int same_as;  // 0: a new record (or MPI_GROUP_EMPTY); 1 or 2: that input handed back
  } cases[] = {
      {SetOp::Union, {0, 1, 2}, {2, 3}, {0, 1, 2, 3}, 2, 0},
      {SetOp::Union, {2, 3}, {0, 1, 2}, {2, 3, 0, 1}, 0, 0},
      {SetOp::Union, {0, 1}, {3, 2}, {0, 1, 3, 2}, 3, 0},
      {SetOp::Union, {}, {3, 1}, {3, 1}, U, 2},
      {SetOp::Union, {3, 1}, {}, {3, 1}, U, 1},
      {SetOp::Union, {}, {}, {}, U, 0},
      {SetOp::Intersection, {3, 1, 2}, {1, 3}, {3, 1}, U, 0},
      {SetOp::Difference, {3, 1, 2}, {1, 3}, {2}, 0, 0},
      {SetOp::Intersection, {3, 1, 2}, {1, 3}, {3, 1}, U, 0},
      {SetOp::Difference, {1, 3}, {3, 1, 2}, {}, U, 0},
      {SetOp::Intersection, {0, 1}, {4, 5}, {}, U, 0},
      {SetOp::Intersection, {}, {4, 5}, {}, U, 0},
      {SetOp::Difference, {4, 5}, {}, {4, 5}, U, 1},
      {SetOp::Difference, {}, {4, 5}, {}, U, 0},
      {SetOp::Intersection, {2, 5, 6}, {6, 2}, {2, 6}, 0, 0},
  };
  for (const auto &c : cases) {
    const MPI_Group a = group_of(c.a), b = group_of(c.b);
    // An empty result is the shared empty group whatever the row's same_as says. MPI_GROUP_NULL
    // here stands for a new record, whose reference count is checked to be 1.
    const MPI_Group same = c.result.empty() ? MPI_GROUP_EMPTY
                           : c.same_as == 1 ? a
                           : c.same_as == 2 ? b
                                            : MPI_GROUP_NULL;
    // Taken before the operation, which adds a reference to a group it hands back.
    const int refs = same != MPI_GROUP_NULL ? record(same)->ref_count : 0;
    MPI_Group result = MPI_GROUP_NULL;
    ASSERT_EQ(apply(c.op, a, b, &result), MPI_SUCCESS);
    SCOPED_TRACE(testing::Message()
                 << "operation " << static_cast<int>(c.op) << " of " << testing::PrintToString(c.a)
                 << " and " << testing::PrintToString(c.b));
    expect_result(result, c.result, c.local_rank, same, refs);
  }
  EXPECT_TRUE(g_raised.empty());
}

// Inclusion and exclusion from the group of world ranks (7, 6, 2, 4): rank r of it is the
// r-th of those.
TEST_F(Groups, RankListsIncludeAndExclude) {
  const bool incl = true, excl = false;
  // Inclusion follows the order of the list: ranks 3 and 0 of (7,6,2,4) give {4,7}. Exclusion
  // keeps the group's order: without ranks 1 and 3, {7,2} remains. Failures go by the earliest
  // entry at fault, compared with the later ones: {2,-1,2} reports the pair at 0 and 2 before the
  // bad rank at 1, but {-1,2,2} reports the bad rank. Excluding as many ranks as the group has
  // gives the empty group without a look at the list, so four nines pass; five ranks are too many.
  const struct {
    bool include;
    int n;  // -1: the size of ranks
    Members ranks;
    Members result;  // for a success
    int local_rank;
    bool same;         // the input handed back
    const char *text;  // for a failure
  } cases[] = {
      {incl, -1, {3, 0}, {4, 7}, U, false, nullptr},
      {incl, -1, {2, 1, 0, 3}, {2, 6, 7, 4}, 0, false, nullptr},
      {incl, -1, {1, 1}, {}, 0, false, "Duplicate ranks in rank array: ranks[0] = 1 = ranks[1]"},
      {incl, -1, {4}, {}, 0, false, "Invalid rank in array: ranks[0] = 4 not between 0 and 4"},
      {incl,
       -1,
       {-1, 2, 2},
       {},
       0,
       false,
       "Invalid rank in array: ranks[0] = -1 not between 0 and 4"},
      {incl,
       -1,
       {2, -1, 2},
       {},
       0,
       false,
       "Duplicate ranks in rank array: ranks[0] = 2 = ranks[2]"},
      {incl,
       -1,
       {0, 5, 3, 0, 0},
       {},
       0,
       false,
       "Duplicate ranks in rank array: ranks[0] = 0 = ranks[3]"},
      {incl,
       -1,
       {3, 1, 2, 1, 3},
       {},
       0,
       false,
       "Duplicate ranks in rank array: ranks[0] = 3 = ranks[4]"},
      {incl,
       -1,
       {1, 3, 9, 3},
       {},
       0,
       false,
       "Duplicate ranks in rank array: ranks[1] = 3 = ranks[3]"},
      {incl, 0, {}, {}, U, false, nullptr},
      {incl, -1, {}, {}, 0, false, "Invalid argument"},
      {excl, 4, {9, 9, 9, 9}, {}, U, false, nullptr},
      {excl, 0, {}, {7, 6, 2, 4}, 2, true, nullptr},
      {excl, -1, {1, 3}, {7, 2}, 1, false, nullptr},
      {excl, -1, {2}, {7, 6, 4}, U, false, nullptr},
      {excl, -1, {0, 0}, {}, 0, false, "Duplicate ranks in rank array: ranks[0] = 0 = ranks[1]"},
      {excl, -1, {0, 4}, {}, 0, false, "Invalid rank in array: ranks[1] = 4 not between 0 and 4"},
      {excl, 5, {0, 1, 2, 3, 0}, {}, 0, false, "Invalid argument"},
  };
  const MPI_Group group = group_of({7, 6, 2, 4});
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.include ? "incl " : "excl ") << testing::PrintToString(c.ranks));
    Members ranks = c.ranks;
    // A row's own count wins, even 0. With -1 the size of the list is used, except that an empty
    // list passes -1 itself, to test a negative count.
    const int n = c.n >= 0 ? c.n : c.ranks.empty() ? -1 : static_cast<int>(ranks.size());
    // Only matters when the empty group or the input comes back; for a new record expect_result
    // ignores it.
    const int refs = record(c.result.empty() ? MPI_GROUP_EMPTY : group)->ref_count;
    MPI_Group result = 77;
    const int code = c.include ? MPI_Group_incl(group, n, ranks.data(), &result)
                               : MPI_Group_excl(group, n, ranks.data(), &result);
    if (c.text != nullptr) {
      expect_raised(code, c.include ? "MPI_GROUP_INCL" : "MPI_GROUP_EXCL", c.text);
      EXPECT_EQ(result, 77);  // nothing half made is handed back
      continue;
    }
    ASSERT_EQ(code, MPI_SUCCESS);
    expect_result(result, c.result, c.local_rank,
                  c.result.empty() ? MPI_GROUP_EMPTY
                  : c.same         ? group
                                   : MPI_GROUP_NULL,
                  refs);
  }
  // A null list with members asked for fails before anything else is looked at.
  MPI_Group result = 77;
  EXPECT_EQ(MPI_Group_incl(group, 2, nullptr, &result), MPI_ERR_ARG);
  EXPECT_EQ(MPI_Group_excl(group, 2, nullptr, &result), MPI_ERR_ARG);
  EXPECT_EQ(result, 77);
  // These two calls bypass expect_raised, which clears the list, so both failures are still there.
  EXPECT_EQ(g_raised.size(), 2u);
}

// Ranks are matched through world ranks: rank 0 of the first group is world rank 3, found at
// position 1 of the second; rank 1 is world rank 1, at position 0. World rank 2 is not in the
// second group and becomes undefined.
TEST_F(Groups, TranslateGivesPositionsInTheSecondGroup) {
  const MPI_Group from = group_of({3, 1, 2}), to = group_of({1, 3});
  int ranks1[] = {0, 1, 2};
  int ranks2[] = {9, 9, 9};
  ASSERT_EQ(MPI_Group_translate_ranks(from, 3, ranks1, to, ranks2), MPI_SUCCESS);
  EXPECT_EQ(Members(ranks2, ranks2 + 3), (Members{1, 0, U}));

  // The first rank outside the first group stops the walk; what follows stays undefined.
  int bad[] = {0, 5, 2};
  // ranks2 still holds {1,0,U} from the call above, so the second slot must be overwritten even
  // though its rank is the one refused.
  const int code = MPI_Group_translate_ranks(from, 3, bad, to, ranks2);
  expect_raised(code, "MPI_GROUP_TRANSLATE_RANKS", "Invalid rank 5");
  EXPECT_EQ(Members(ranks2, ranks2 + 3), (Members{1, U, U}));

  // n of 0 or less, then null arrays, each replacing the code before.
  expect_raised(MPI_Group_translate_ranks(from, 0, ranks1, to, ranks2), "MPI_GROUP_TRANSLATE_RANKS",
                "Invalid n argument = 0");
  // The group, the count and the result array are all bad at once, yet one plain argument error
  // comes back. Only the code is checked, so the recorded failures are cleared by hand.
  EXPECT_EQ(MPI_Group_translate_ranks(MPI_GROUP_NULL, -2, ranks1, to, nullptr), MPI_ERR_ARG);
  g_raised.clear();
  // A communicator's handle leads to a live record that is not a group, which gives a different
  // message from a null handle.
  expect_raised(MPI_Group_translate_ranks(from, 1, ranks1, MPI_COMM_WORLD, ranks2),
                "MPI_GROUP_TRANSLATE_RANKS",
                "Group argument is not a valid group\nSpecial bit pattern ea02beaf in group is "
                "incorrect.  May indicate an \nout-of-order argument or a freed group");
}

// Groups of different sizes or members are unequal, the same members in another order are similar,
// and the same order is identical. {5,3,1} and {1,5,3} share their members but no position, so
// they are similar.
TEST_F(Groups, CompareLooksAtMembersThenOrder) {
  const struct {
    Members a, b;
    int result;
  } cases[] = {
      {{0, 1}, {1, 0}, MPI_SIMILAR},    {{0, 1}, {0, 2}, MPI_UNEQUAL},
      {{0, 1}, {0, 1, 2}, MPI_UNEQUAL}, {{}, {}, MPI_IDENT},
      {{}, {4}, MPI_UNEQUAL},           {{5, 3, 1}, {1, 5, 3}, MPI_SIMILAR},
  };
  for (const auto &c : cases) {
    int result = -1;
    ASSERT_EQ(MPI_Group_compare(group_of(c.a), group_of(c.b), &result), MPI_SUCCESS);
    EXPECT_EQ(result, c.result) << testing::PrintToString(c.a) << testing::PrintToString(c.b);
  }
  // The same members in another record are identical too.
  MPI_Group copy;
  int ranks[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Listing all eight ranks in order rebuilds the world's group under a second handle.
  ASSERT_EQ(MPI_Group_incl(world_, 8, ranks, &copy), MPI_SUCCESS);
  int result = -1;
  ASSERT_EQ(MPI_Group_compare(world_, copy, &result), MPI_SUCCESS);
  EXPECT_EQ(result, MPI_IDENT);
  ASSERT_EQ(MPI_Group_compare(world_, world_, &result), MPI_SUCCESS);
  EXPECT_EQ(result, MPI_IDENT);
  MPI_Group_free(&copy);
  EXPECT_EQ(MPI_Group_compare(world_, world_, nullptr), MPI_ERR_ARG);
  EXPECT_EQ(g_raised.size(), 1u);
}

TEST_F(Groups, FreeDropsReferencesAndGuardsTheEmptyGroup) {
  // MPI_GROUP_EMPTY handed out by a routine may be freed, down to its last reference.
  MPI_Group empty;
  // Disjoint groups meet in nothing, so the shared empty group comes back with an extra reference.
  // The free that follows drops just that one and sets the variable to null.
  ASSERT_EQ(MPI_Group_intersection(group_of({0}), group_of({1}), &empty), MPI_SUCCESS);
  ASSERT_EQ(empty, MPI_GROUP_EMPTY);
  EXPECT_EQ(MPI_Group_free(&empty), MPI_SUCCESS);
  EXPECT_EQ(empty, MPI_GROUP_NULL);
  empty = MPI_GROUP_EMPTY;
  // Now only the group's own last reference is left. The free must fail, leaving both the variable
  // and the count of 1 as they were.
  expect_raised(MPI_Group_free(&empty), "MPI_GROUP_FREE", "");
  EXPECT_EQ(empty, MPI_GROUP_EMPTY);
  EXPECT_EQ(record(MPI_GROUP_EMPTY)->ref_count, 1);

  // An ordinary group dies with its last reference, and its handle with it.
  MPI_Group group, second;
  int ranks[] = {5};
  ASSERT_EQ(MPI_Group_incl(world_, 1, ranks, &group), MPI_SUCCESS);
  // A union with the empty group hands the first input back, so both variables hold one handle
  // with two references, and two frees are needed.
  ASSERT_EQ(MPI_Group_union(group, MPI_GROUP_EMPTY, &second), MPI_SUCCESS);
  ASSERT_EQ(second, group);
  MPIR_Group *kept = record(group);
  EXPECT_EQ(MPI_Group_free(&second), MPI_SUCCESS);
  // The first free took one reference only, so the handle still leads to the same record.
  EXPECT_EQ(record(group), kept);
  // Kept because the last free overwrites the variable with null, and the dead handle is needed
  // for the checks below.
  const MPI_Group stale = group;
  EXPECT_EQ(MPI_Group_free(&group), MPI_SUCCESS);
  EXPECT_EQ(MPIR_ToPointer(stale), nullptr);
  int size;
  // A handle whose group is gone is reported just like a null one.
  expect_raised(MPI_Group_size(stale, &size), "MPI_GROUP_SIZE", "Invalid group: Null group");

  MPI_Group null_group = MPI_GROUP_NULL, comm = MPI_COMM_WORLD;
  // A null pointer, a null handle and a handle of another kind each have their own message. The
  // communicator's handle must survive the refusal.
  expect_raised(MPI_Group_free(nullptr), "MPI_GROUP_FREE", "Invalid argument");
  expect_raised(MPI_Group_free(&null_group), "MPI_GROUP_FREE", "Invalid group");
  expect_raised(MPI_Group_free(&comm), "MPI_GROUP_FREE",
                "Group argument is not a valid group\nSpecial bit pattern ea02beaf in group is "
                "incorrect.  May indicate an \nout-of-order argument or a freed group");
  EXPECT_EQ(comm, MPI_COMM_WORLD);
}

// With two groups the second one's failure is the one raised.
TEST_F(Groups, SecondGroupsFailureWins) {
  MPI_Group result = 77;
  // The first argument is of the wrong kind and the second is null, so the null message shows
  // which one won. The difference below swaps them and expects the other message.
  expect_raised(MPI_Group_union(MPI_COMM_SELF, MPI_GROUP_NULL, &result), "MPI_GROUP_UNION",
                "Invalid group: Null group");
  expect_raised(MPI_Group_difference(MPI_GROUP_NULL, MPI_COMM_SELF, &result),
                "MPI_GROUP_DIFFERENCE",
                "Group argument is not a valid group\nSpecial bit pattern ea02beaf in group is "
                "incorrect.  May indicate an \nout-of-order argument or a freed group");
  // A number that leads to no record counts as a null group, even beside a valid first group.
  expect_raised(MPI_Group_intersection(world_, 1000, &result), "MPI_GROUP_INTERSECTION",
                "Invalid group: Null group");
  // One check covers the three failed operations, since they share the variable.
  EXPECT_EQ(result, 77);
  int value;
  // A valid group with nowhere to store the answer is an argument error, while a null group with a
  // good pointer is a group error.
  expect_raised(MPI_Group_rank(world_, nullptr), "MPI_GROUP_RANK", "Invalid argument");
  expect_raised(MPI_Group_size(MPI_GROUP_NULL, &value), "MPI_GROUP_SIZE",
                "Invalid group: Null group");
}

}  // namespace
