// MPI_Comm_size, MPI_Comm_rank and MPI_Comm_group, and the communicator check they share
// with the other routines.
#include <gtest/gtest.h>

#include <functional>

#include "support/started_world.h"

namespace {

// Queries size, rank and group on valid communicators, on bad handles and on a hand-built
// intercommunicator, as rank 3 of 4. The refusals are recorded in g_raised, which the table-driven
// test empties before each call so that it can tie one record to one return code. Tests that take
// or build a group also give back their references, since the records are counted.
class CommQuery : public StartedWorld<4, 3> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
  }
};

TEST_F(CommQuery, GroupIsTheLocalGroupWithOneMoreReference) {
  MPI_Group group = MPI_GROUP_NULL;
  ASSERT_EQ(MPI_Comm_group(MPI_COMM_SELF, &group), MPI_SUCCESS);
  EXPECT_EQ(group, MPIR_COMM_SELF->local_group->self);
  // The count was 4: SELF and its hidden communicator each hold the record as group and as local
  // group. The caller's handle makes it 5, and MPI_Group_free takes that one back.
  EXPECT_EQ(MPIR_COMM_SELF->local_group->ref_count, 5);
  int size = 0, rank = -1;
  ASSERT_EQ(MPI_Group_size(group, &size), MPI_SUCCESS);
  ASSERT_EQ(MPI_Group_rank(group, &rank), MPI_SUCCESS);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(rank, 0);
  ASSERT_EQ(MPI_Group_free(&group), MPI_SUCCESS);
  EXPECT_EQ(MPIR_COMM_SELF->local_group->ref_count, 4);
}

TEST_F(CommQuery, BadArgumentsAreRaisedOnTheWorldUnderTheRoutinesName) {
  int value = 77;
  MPI_Group group = 77;
  const std::string not_a_comm =
      "Communicator argument is not a valid communicator\nSpecial bit pattern ea01beaf in "
      "communicator is incorrect.  May indicate an \nout-of-order argument or a freed "
      "communicator";
  // Handle 1000 leads to no record and is reported like the null handle. MPI_GROUP_EMPTY leads to
  // a record of another kind, so its text adds the bit pattern found there.
  const struct {
    std::function<int()> call;
    const char *routine;
    std::string text;
  } cases[] = {
      {[&] { return MPI_Comm_size(MPI_COMM_NULL, &value); }, "MPI_COMM_SIZE", "Null communicator"},
      {[&] { return MPI_Comm_size(MPI_GROUP_EMPTY, &value); }, "MPI_COMM_SIZE", not_a_comm},
      {[&] { return MPI_Comm_size(MPI_COMM_WORLD, nullptr); }, "MPI_COMM_SIZE", "Invalid argument"},
      {[&] { return MPI_Comm_rank(1000, &value); }, "MPI_COMM_RANK", "Null communicator"},
      {[&] { return MPI_Comm_group(MPI_GROUP_EMPTY, &group); }, "MPI_COMM_GROUP", not_a_comm},
      {[&] { return MPI_Errhandler_get(MPI_GROUP_EMPTY, &group); }, "MPI_ERRHANDLER_GET",
       not_a_comm},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    const int code = c.call();
    ASSERT_EQ(g_raised.size(), 1u) << c.routine;
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
    EXPECT_EQ(g_raised[0].code, code);
    EXPECT_EQ(g_raised[0].routine, c.routine);
    EXPECT_EQ(text_of(code), c.text) << c.routine;
  }
  // The lambdas capture value and group by reference, so a refused call that stored a result would
  // show here.
  EXPECT_EQ(value, 77);
  EXPECT_EQ(group, 77);
}

// The size is the local group's: for an intercommunicator not the remote size in np.
TEST_F(CommQuery, SizeOfAnIntercommunicatorIsItsLocalGroups) {
  // One remote process against four local ones, so that a size taken from np would give 1 instead
  // of 4.
  MPIR_Group *remote = MPIR_CreateGroup(1);
  remote->rank_map[0] = 0;
  remote->self = MPIR_FromPointer(remote);
  MPIR_Communicator *inter = MPIR_Comm_alloc();
  ASSERT_EQ(MPIR_Comm_init(inter, MPIR_COMM_WORLD, MPIR_INTER), MPI_SUCCESS);
  MPIR_Comm_set_groups(inter, remote, MPIR_COMM_WORLD->group);
  // Drops the creation reference; the communicator now holds its own, and destroying it releases
  // the group.
  MPIR_Group_drop(remote);
  int size = 0, rank = -1;
  ASSERT_EQ(MPI_Comm_size(inter->handle, &size), MPI_SUCCESS);
  ASSERT_EQ(MPI_Comm_rank(inter->handle, &rank), MPI_SUCCESS);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(rank, 3);
  EXPECT_EQ(inter->np, 1);
  EXPECT_EQ(MPIR_Comm_destroy(inter), MPI_SUCCESS);
}

}  // namespace
