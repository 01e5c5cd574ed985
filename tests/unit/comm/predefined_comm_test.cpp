// MPI_COMM_WORLD and MPI_COMM_SELF as the start-up leaves them, for jobs of 1, 4 and 8
// processes seen from different ranks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi/attr/hbt.h"
#include "mpi/comm/coll_table.h"
#include "support/started_world.h"

namespace {

template <typename World>
class Predefined : public World {};

using Worlds = ::testing::Types<StartedWorld<1, 0>, StartedWorld<4, 2>, StartedWorld<8, 7>>;
TYPED_TEST_SUITE(Predefined, Worlds);

std::string name_of(MPI_Comm comm) {
  char name[MPI_MAX_OBJECT_NAME];
  int length = -1;
  EXPECT_EQ(MPI_Comm_get_name(comm, name, &length), MPI_SUCCESS);
  EXPECT_EQ(length, static_cast<int>(std::string(name).size()));
  return name;
}

TYPED_TEST(Predefined, RecordsHoldTheirFixedValues) {
  const int size = TestFixture::kWorldSize, rank = TestFixture::kWorldRank;
  const struct {
    MPIR_Communicator *comm;
    MPI_Comm handle;
    int context;
    const char *name;
    std::vector<int> map;
    int local_rank;
  } cases[] = {
      {MPIR_COMM_WORLD, MPI_COMM_WORLD, 0, "MPI_COMM_WORLD", {}, rank},
      {MPIR_COMM_SELF, MPI_COMM_SELF, 2, "MPI_COMM_SELF", {rank}, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (c.map.empty())
      for (int i = 0; i < size; ++i) c.map.push_back(i);
    MPIR_Communicator *comm = c.comm;
    ASSERT_EQ(MPIR_ToPointer(c.handle), comm);
    EXPECT_EQ(comm->cookie, MPIR_COMM_COOKIE);
    EXPECT_EQ(comm->handle, c.handle);
    EXPECT_EQ(comm->comm_type, MPIR_INTRA);
    EXPECT_EQ(comm->send_context, c.context);
    EXPECT_EQ(comm->recv_context, c.context);
    EXPECT_EQ(comm->device_context, nullptr);
    EXPECT_EQ(comm->error_handler, MPI_ERRORS_ARE_FATAL);
    EXPECT_EQ(comm->use_return_handler, 0);
    EXPECT_EQ(comm->ref_count, 1);
    EXPECT_EQ(comm->permanent, 1);
    EXPECT_EQ(comm->reserved1 | comm->reserved2, 0);
    EXPECT_EQ(comm->coll_table, &MPIR_Coll_intra_table);
    EXPECT_EQ(name_of(c.handle), c.name);

    // One group record, held as group and local group by the communicator and again by
    // its hidden communicator, with an ordinary handle of its own.
    MPIR_Group *group = comm->group;
    ASSERT_EQ(comm->local_group, group);
    EXPECT_GE(group->self, 128);
    EXPECT_EQ(MPIR_ToPointer(group->self), group);
    EXPECT_EQ(group->ref_count, 4);
    EXPECT_EQ(group->permanent, 0);
    EXPECT_EQ(std::vector<int>(group->rank_map, group->rank_map + group->np), c.map);
    EXPECT_EQ(comm->rank_map, group->rank_map);
    EXPECT_EQ(comm->np, static_cast<int>(c.map.size()));
    EXPECT_EQ(comm->local_rank, c.local_rank);
    EXPECT_EQ(group->local_rank, c.local_rank);

    // The hidden communicator: next context, same groups, errors returned, tree shared.
    MPIR_Communicator *hidden = comm->coll_comm;
    ASSERT_NE(hidden, comm);
    EXPECT_EQ(hidden->coll_comm, hidden);
    EXPECT_GE(hidden->handle, 128);
    EXPECT_EQ(MPIR_ToPointer(hidden->handle), hidden);
    EXPECT_EQ(hidden->send_context, c.context + 1);
    EXPECT_EQ(hidden->recv_context, c.context + 1);
    EXPECT_EQ(hidden->group, group);
    EXPECT_EQ(hidden->local_group, group);
    EXPECT_EQ(hidden->local_rank, c.local_rank);
    EXPECT_EQ(hidden->np, comm->np);
    EXPECT_EQ(hidden->error_handler, MPI_ERRORS_RETURN);
    EXPECT_EQ(hidden->permanent, 0);
    EXPECT_EQ(hidden->coll_table, &MPIR_Coll_intra_table);
    ASSERT_NE(comm->attr_tree, nullptr);
    EXPECT_EQ(hidden->attr_tree, comm->attr_tree);
    EXPECT_EQ(comm->attr_tree->ref_count, 2);
    EXPECT_EQ(name_of(hidden->handle), std::string(c.name) + "_collective");

    int value = -1;
    ASSERT_EQ(MPI_Comm_size(c.handle, &value), MPI_SUCCESS);
    EXPECT_EQ(value, comm->np);
    ASSERT_EQ(MPI_Comm_rank(c.handle, &value), MPI_SUCCESS);
    EXPECT_EQ(value, c.local_rank);
    ASSERT_EQ(MPIR_Comm_pow2_floor(comm, &value), MPI_SUCCESS);
    EXPECT_EQ(value, group->pow2_floor);
  }
  // Both predefined records and their hidden communicators use the intra table.
  EXPECT_EQ(MPIR_Coll_intra_table.ref_count, 1 + 4);
  EXPECT_EQ(MPIR_Coll_inter_table.ref_count, 1);
}

TYPED_TEST(Predefined, HandlersCountTheirCommunicators) {
  const auto refs = [](MPI_Errhandler h) { return MPIR_Errhandler_of(h)->ref_count; };
  EXPECT_EQ(refs(MPI_ERRORS_ARE_FATAL), 1 + 2);  // creation, WORLD, SELF
  EXPECT_EQ(refs(MPI_ERRORS_RETURN), 1 + 2);     // creation, the two hidden communicators
  EXPECT_EQ(refs(MPIR_ERRORS_WARN), 1);
}

TYPED_TEST(Predefined, ListRunsFromTheLastRemembered) {
  // Each hidden communicator, each naming (of a record and its hidden one) and each addition.
  EXPECT_EQ(MPIR_Comm_list.sequence, 8);
  std::vector<MPIR_Communicator *> listed;
  for (MPIR_Communicator *c = MPIR_Comm_list.head; c != nullptr; c = c->list_next)
    listed.push_back(c);
  EXPECT_EQ(listed,
            (std::vector<MPIR_Communicator *>{MPIR_COMM_SELF, MPIR_COMM_SELF->coll_comm,
                                              MPIR_COMM_WORLD, MPIR_COMM_WORLD->coll_comm}));
}

TYPED_TEST(Predefined, AttributeOnWorldIsSeenThroughItsHiddenCommunicator) {
  int keyval = 0, value = 5, flag = 0;
  void *got = nullptr;
  ASSERT_EQ(MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &keyval, nullptr), MPI_SUCCESS);
  ASSERT_EQ(MPI_Attr_put(MPI_COMM_WORLD, keyval, &value), MPI_SUCCESS);
  ASSERT_EQ(MPI_Attr_get(MPIR_COMM_WORLD->coll_comm->handle, keyval, &got, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(got, &value);
  ASSERT_EQ(MPI_Attr_get(MPI_COMM_SELF, keyval, &got, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MPI_Keyval_free(&keyval), MPI_SUCCESS);
}

// The builders stop and release what they made when the handle table is exhausted.
TEST(PredefinedBuild, FailingBuildLeavesNothingBehind) {
  start_world(4, 1);
  // Built again below, with the handle table full.
  for (MPIR_Communicator **comm : {&MPIR_COMM_WORLD, &MPIR_COMM_SELF}) {
    MPIR_Comm_destroy(*comm);
    *comm = nullptr;
  }
  // No communicator now: let 119 record rather than end the test.
  MPIR_Errhandler *fatal = MPIR_Errhandler_of(MPI_ERRORS_ARE_FATAL);
  MPIR_RmPointer(MPI_ERRORS_ARE_FATAL);
  MPID_SBfree(MPIR_errhandlers, fatal);
  ASSERT_EQ(MPIR_Errhandler_create_perm(record_failure, MPI_ERRORS_ARE_FATAL), MPI_SUCCESS);
  int filler = 0;
  std::vector<int> taken;
  for (int h; (h = MPIR_FromPointer(&filler)) != 0;)
    if (h != MPI_COMM_WORLD && h != MPI_COMM_SELF) taken.push_back(h);
  const int trees = MPIR_HBT_tree_pool->ninuse;
  const int fatal_refs = MPIR_Errhandler_of(MPI_ERRORS_ARE_FATAL)->ref_count;

  // Only 91 is left: no handle for the group. Then only 92 and the one the failed build
  // gave back: the group gets it, the hidden communicator none.
  const struct {
    MPI_Comm handle;
    int (*build)();
    MPIR_Communicator **global;
  } cases[] = {
      {MPI_COMM_WORLD, MPIR_Comm_build_world, &MPIR_COMM_WORLD},
      {MPI_COMM_SELF, MPIR_Comm_build_self, &MPIR_COMM_SELF},
  };
  for (const auto &c : cases) {
    MPIR_RmPointer(c.handle);
    g_raised.clear();
    EXPECT_EQ(c.build(), MPIR_ERR_POINTER_EXHAUSTED) << c.handle;
    EXPECT_EQ(*c.global, nullptr);
    EXPECT_EQ(MPIR_ToPointer(c.handle), nullptr);
    ASSERT_EQ(g_raised.size(), 1u) << c.handle;
    EXPECT_EQ(g_raised[0].code, MPIR_ERR_POINTER_EXHAUSTED);
    EXPECT_EQ(MPIR_HBT_tree_pool->ninuse, trees);
    EXPECT_EQ(MPIR_Errhandler_of(MPI_ERRORS_ARE_FATAL)->ref_count, fatal_refs);
    EXPECT_EQ(MPIR_Comm_list.head, nullptr);
  }
  for (int h : taken) MPIR_RmPointer(h);
  finish_world();
}

}  // namespace
