// The library's objects as the start-up leaves them, built in-process by the start-up's own
// object steps for a job of a chosen size seen from a chosen rank: the pools, datatypes,
// error handlers, MPI_GROUP_EMPTY, MPI_COMM_WORLD with the predefined attributes,
// MPI_COMM_SELF, both on the communicator list, the operations, the init state 1. The
// tear-down releases everything through the shut-down's frees and checks that the pools end
// empty, so a leak of a tree or node fails the test (and the sanitizer build sees the rest).
#pragma once

#include <gtest/gtest.h>

#include "device/block_pool.h"
#include "device/world.h"
#include "mpi.h"
#include "mpi/attr/attr_tree.h"
#include "mpi/attr/hbt.h"
#include "mpi/attr/predefined_keyvals.h"
#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/predefined_comms.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/fortran_facts.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/init_state.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/startup.h"
#include "mpi/group/group.h"
#include "support/recorder.h"

// The start-up's objects, built by the start-up itself for a job of `size` seen from `rank`
// (without the device, which only the real MPI_Init starts), then the init state 1.
inline void start_world(int size, int rank) {
  MPIR_InitPointer();
  MPIR_Comm_list = {0, nullptr};
  MPID_WorldSize = size;
  MPID_MyWorldRank = rank;
  ASSERT_EQ(MPIR_Init_objects(), MPI_SUCCESS);
  MPIR_Has_been_initialized = MPIR_INIT_RUNNING;
}

// The shut-down's frees, with the init state 2 so that permanent objects may go; the pools
// must then be empty before they are destroyed.
inline void finish_world() {
  MPIR_Has_been_initialized = MPIR_INIT_FINALIZED;
  MPIR_Free_objects();
  EXPECT_EQ(MPIR_Comm_list.head, nullptr);
  EXPECT_EQ(MPIR_GROUP_EMPTY, nullptr);
  EXPECT_EQ(MPIR_HBT_tree_pool->ninuse, 0);
  EXPECT_EQ(MPIR_HBT_node_pool->ninuse, 0);
  EXPECT_EQ(MPIR_errhandlers->ninuse, 0);
  EXPECT_EQ(MPIR_Datatype_pool->ninuse, 0);
  MPIR_Free_pools();
  MPIR_Has_been_initialized = MPIR_INIT_NOT_YET;
  MPID_WorldSize = 1;
  MPID_MyWorldRank = 0;
}

// A communicator over the parent's groups on the given context, made as the creating routines
// make one: started from the parent, its groups, its attributes copied from the parent (or a
// fresh tree), its hidden communicator, and on the list. *copy_code receives the copy's code.
inline MPIR_Communicator *build_child(MPIR_Communicator *parent, int context,
                                      bool copy_attributes = false, int *copy_code = nullptr) {
  MPIR_Communicator *child = MPIR_Comm_alloc();
  EXPECT_EQ(MPIR_Comm_init(child, parent, MPIR_INTRA), MPI_SUCCESS);
  MPIR_Comm_set_groups(child, parent->group, parent->local_group);
  child->send_context = child->recv_context = context;
  const int code =
      copy_attributes ? MPIR_Attr_dup_tree(parent, child) : MPIR_Attr_create_tree(child);
  if (copy_code != nullptr) *copy_code = code;
  EXPECT_EQ(MPIR_Comm_make_coll(child, MPIR_INTRA), MPI_SUCCESS);
  MPIR_Comm_list_add(child);
  return child;
}

// A started world of kSize processes seen from rank kRank.
template <int kSize, int kRank>
class StartedWorld : public ::testing::Test {
 protected:
  static constexpr int kWorldSize = kSize;
  static constexpr int kWorldRank = kRank;

  void SetUp() override {
    g_raised.clear();
    g_replacement_code = 0;
    start_world(kSize, kRank);
  }
  void TearDown() override { finish_world(); }

  // Failures raised on MPI_COMM_WORLD (and on communicators given) are recorded and returned
  // instead of ending the test.
  void record_failures(MPI_Comm comm = MPI_COMM_WORLD) {
    MPI_Errhandler recorder;
    ASSERT_EQ(MPI_Errhandler_create(record_failure, &recorder), MPI_SUCCESS);
    ASSERT_EQ(MPI_Errhandler_set(comm, recorder), MPI_SUCCESS);
    ASSERT_EQ(MPI_Errhandler_free(&recorder), MPI_SUCCESS);  // the communicator holds it
  }
};
