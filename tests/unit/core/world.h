// A world of one process for the tests: a fresh handle table, the error-handler pool with the
// three predefined handlers, and an MPI_COMM_WORLD record at 91 using 119, as the start-up
// leaves them. record_failures() lets the tests see what reaches a handler.
#pragma once

#include <gtest/gtest.h>

#include "device/block_pool.h"
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/handle_table.h"
#include "support/recorder.h"

inline MPIR_Communicator make_communicator(int handle) {
  MPIR_Communicator comm{};
  comm.cookie = MPIR_COMM_COOKIE;
  comm.handle = handle;
  comm.error_handler = MPI_ERRORS_ARE_FATAL;
  return comm;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    g_replacement_code = 0;
    MPIR_InitPointer();
    MPIR_errhandlers = MPID_SBinit(sizeof(MPIR_Errhandler), 10, 10);
    ASSERT_EQ(MPIR_Errhandler_create_perm(MPIR_Errors_are_fatal, 119), MPI_SUCCESS);
    ASSERT_EQ(MPIR_Errhandler_create_perm(MPIR_Errors_return, 120), MPI_SUCCESS);
    ASSERT_EQ(MPIR_Errhandler_create_perm(MPIR_Errors_warn, 121), MPI_SUCCESS);
    MPIR_RegPointerIdx(91, &world_);
    MPIR_Errhandler_mark(MPI_ERRORS_ARE_FATAL, 1);
    MPIR_COMM_WORLD = &world_;
  }
  void TearDown() override {
    MPIR_COMM_WORLD = nullptr;
    MPID_SBdestroy(MPIR_errhandlers);
    MPIR_errhandlers = nullptr;
  }

  // Makes a handler that records every failure it receives and installs it on comm.
  MPI_Errhandler record_failures(MPIR_Communicator &comm) {
    MPI_Errhandler recorder = MPI_ERRHANDLER_NULL;
    EXPECT_EQ(MPI_Errhandler_create(record_failure, &recorder), MPI_SUCCESS);
    EXPECT_EQ(MPI_Errhandler_set(comm.handle, recorder), MPI_SUCCESS);
    return recorder;
  }

  MPIR_Errhandler *handler(int handle) {
    return static_cast<MPIR_Errhandler *>(MPIR_ToPointer(handle));
  }

  MPIR_Communicator world_ = make_communicator(MPI_COMM_WORLD);
};
