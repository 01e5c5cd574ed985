// Hidden collective communicators of new communicators, the two-step build for an
// intercommunicator, the binding of the collective tables, and the release of it all.
#include <gtest/gtest.h>

#include "mpi/comm/coll_table.h"
#include "mpi/comm/comm_name.h"
#include "support/started_world.h"

namespace {

// Builds communicators by hand in a 4-process world, seen from rank 1, and follows what each build
// step takes: context numbers, handles, list entries, and references on groups, attribute trees,
// error handlers and collective tables. The counts are read before a build and compared after it
// and again after MPIR_Comm_destroy, which releases the hidden communicators along with their
// parent. The last test makes a build fail halfway and expects the same counts as before.
class HiddenComm : public StartedWorld<4, 1> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
  }
  // A null name becomes a visible text, because a std::string must not be built from a null
  // pointer.
  static std::string name_of(const MPIR_Communicator *comm) {
    return comm->name != nullptr ? comm->name : "(none)";
  }
};

TEST_F(HiddenComm, IntraCommunicatorTakesTwoContexts) {
  const int list_before = MPIR_Comm_list.sequence;
  const int intra_refs = MPIR_Coll_intra_table.ref_count;
  MPIR_Communicator *child = build_child(MPIR_COMM_WORLD, 4);
  MPIR_Communicator *hidden = child->coll_comm;
  ASSERT_NE(hidden, child);
  // The child was built on context 4, and its hidden communicator takes the next one, so
  // collective traffic cannot match the child's own messages.
  EXPECT_EQ(hidden->send_context, 5);
  EXPECT_EQ(hidden->recv_context, 5);
  EXPECT_EQ(hidden->error_handler, MPI_ERRORS_RETURN);
  EXPECT_EQ(child->error_handler, MPIR_COMM_WORLD->error_handler);
  EXPECT_EQ(hidden->attr_tree, child->attr_tree);
  EXPECT_EQ(hidden->name, nullptr);
  // One reference for the child and one for its hidden communicator.
  EXPECT_EQ(MPIR_Coll_intra_table.ref_count, intra_refs + 2);
  EXPECT_EQ(MPIR_Comm_list.head, child);
  EXPECT_EQ(child->list_next, hidden);
  EXPECT_EQ(MPIR_Comm_list.sequence, list_before + 2);

  // The handles are copied now because the records are gone after the destroy.
  const MPI_Comm handle = child->handle, hidden_handle = hidden->handle;
  EXPECT_EQ(MPIR_Comm_destroy(child), MPI_SUCCESS);
  EXPECT_EQ(MPIR_ToPointer(handle), nullptr);
  EXPECT_EQ(MPIR_ToPointer(hidden_handle), nullptr);
  EXPECT_EQ(MPIR_Coll_intra_table.ref_count, intra_refs);
  EXPECT_EQ(MPIR_Comm_list.head, MPIR_COMM_SELF);
  // Two changes for the build and two more for the release.
  EXPECT_EQ(MPIR_Comm_list.sequence, list_before + 4);
  EXPECT_EQ(MPIR_COMM_WORLD->group->ref_count, 4);
  int size;
  EXPECT_EQ(MPI_Comm_size(handle, &size), MPIR_ERR_COMM_NULL);
}

// An intercommunicator's hidden communicator is itself inter, over the remote group; the
// second step gives it an intra one over the local group and rebinds it to the intra table.
TEST_F(HiddenComm, InterCommunicatorTakesThreeContextsPerSide) {
  MPIR_Group *remote = MPIR_CreateGroup(2);
  remote->rank_map[0] = 2;
  remote->rank_map[1] = 3;
  remote->self = MPIR_FromPointer(remote);
  MPIR_Group *local = MPIR_COMM_WORLD->group;

  MPIR_Communicator *inter = MPIR_Comm_alloc();
  ASSERT_EQ(MPIR_Comm_init(inter, MPIR_COMM_WORLD, MPIR_INTER), MPI_SUCCESS);
  MPIR_Comm_set_groups(inter, remote, local);
  MPIR_Group_drop(remote);   // the communicator's reference is the one left
  // The two sides allocate separately, so the contexts differ, and each step counts up from both:
  // the hidden communicator gets 11 and 21.
  inter->send_context = 10;  // allocated by the remote side
  inter->recv_context = 20;
  ASSERT_EQ(MPIR_Attr_create_tree(inter), MPI_SUCCESS);
  // Read before the first step, so that the differences below cover both steps.
  const int intra_refs = MPIR_Coll_intra_table.ref_count;
  const int inter_refs = MPIR_Coll_inter_table.ref_count;
  ASSERT_EQ(MPIR_Comm_make_coll(inter, MPIR_INTER), MPI_SUCCESS);
  MPIR_Comm_list_add(inter);
  MPIR_Communicator *hidden = inter->coll_comm;
  ASSERT_EQ(MPIR_Comm_make_coll(hidden, MPIR_INTRA), MPI_SUCCESS);
  MPIR_Communicator *inner = hidden->coll_comm;

  EXPECT_EQ(inter->np, 2);
  EXPECT_EQ(inter->local_rank, 1);
  EXPECT_EQ(hidden->comm_type, MPIR_INTER);
  EXPECT_EQ(hidden->send_context, 11);
  EXPECT_EQ(hidden->recv_context, 21);
  EXPECT_EQ(hidden->group, remote);
  EXPECT_EQ(hidden->local_group, local);
  EXPECT_EQ(inner->comm_type, MPIR_INTRA);
  // The inner communicator stays within the local group, so both of its contexts come from the
  // receive side: 20 + 2 = 22.
  EXPECT_EQ(inner->send_context, 22);
  EXPECT_EQ(inner->recv_context, 22);
  EXPECT_EQ(inner->group, local);
  EXPECT_EQ(inner->np, 4);
  // Being its own hidden communicator ends the chain; code that walks coll_comm has to stop here.
  EXPECT_EQ(inner->coll_comm, inner);
  EXPECT_EQ(inner->attr_tree, inter->attr_tree);
  // All three communicators share one tree, with a reference each.
  EXPECT_EQ(inter->attr_tree->ref_count, 3);
  EXPECT_EQ(inter->coll_table, &MPIR_Coll_inter_table);
  EXPECT_EQ(hidden->coll_table, &MPIR_Coll_intra_table);
  EXPECT_EQ(inner->coll_table, &MPIR_Coll_intra_table);
  // The hidden communicator leaves the inter table when the second step rebinds it, so only the
  // outer one still counts here, while the intra table gains the hidden and the inner one.
  EXPECT_EQ(MPIR_Coll_inter_table.ref_count, inter_refs + 1);
  EXPECT_EQ(MPIR_Coll_intra_table.ref_count, intra_refs + 2);
  EXPECT_EQ(remote->ref_count, 1 + 1);  // the intercommunicator and its hidden one

  // The innermost name carries the suffix twice.
  ASSERT_EQ(MPI_Comm_set_name(inter->handle, "pair"), MPI_SUCCESS);
  EXPECT_EQ(name_of(hidden), "pair_collective");
  EXPECT_EQ(name_of(inner), "pair_collective_collective");

  const MPI_Comm remote_handle = remote->self;
  // One call releases all three levels. The remote group loses its last references and its handle,
  // while the local group drops back to the four that WORLD and its hidden communicator hold.
  EXPECT_EQ(MPIR_Comm_destroy(inter), MPI_SUCCESS);
  EXPECT_EQ(MPIR_ToPointer(remote_handle), nullptr);
  EXPECT_EQ(MPIR_Coll_inter_table.ref_count, inter_refs);
  EXPECT_EQ(MPIR_Coll_intra_table.ref_count, intra_refs);
  EXPECT_EQ(local->ref_count, 4);
  EXPECT_EQ(MPIR_Comm_list.head, MPIR_COMM_SELF);
}

TEST_F(HiddenComm, NoHandleForTheHiddenCommunicatorLeavesTheParentAsItWas) {
  MPIR_Communicator *child = build_child(MPIR_COMM_WORLD, 4);
  MPIR_Communicator *hidden = child->coll_comm;
  int filler = 0;
  std::vector<int> taken;
  // Each call takes one more handle for the same address, until 0 says that the table is full.
  for (int h; (h = MPIR_FromPointer(&filler)) != 0;) taken.push_back(h);
  // The call that ended the loop was itself reported, so its record is removed before the failure
  // under test.
  g_raised.clear();
  const int tree_refs = child->attr_tree->ref_count;
  const int return_refs = MPIR_Errhandler_of(MPI_ERRORS_RETURN)->ref_count;
  // The child already has a hidden communicator, and a failed second build must neither replace it
  // nor keep the tree and error handler references it took on the way.
  EXPECT_EQ(MPIR_Comm_make_coll(child, MPIR_INTRA), MPIR_ERR_POINTER_EXHAUSTED);
  EXPECT_EQ(child->coll_comm, hidden);
  EXPECT_EQ(child->attr_tree->ref_count, tree_refs);
  EXPECT_EQ(MPIR_Errhandler_of(MPI_ERRORS_RETURN)->ref_count, return_refs);
  ASSERT_EQ(g_raised.size(), 1u);  // the table's own report, once
  EXPECT_EQ(g_raised[0].code, MPIR_ERR_POINTER_EXHAUSTED);
  // The handles are given back one by one, or the table would stay full for whatever runs next.
  for (int h : taken) MPIR_RmPointer(h);
  EXPECT_EQ(MPIR_Comm_destroy(child), MPI_SUCCESS);
}

}  // namespace
