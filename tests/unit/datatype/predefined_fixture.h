// The predefined datatypes as a running library has them, in a world whose failures are
// recorded (g_raised) instead of ending the test. Torn down as MPI_Finalize does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "device/block_pool.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/init_state.h"
#include "mpi/datatype/datatype.h"
#include "mpi/datatype/predefined.h"
#include "world.h"

// A Fortran compiler whose INTEGER has 8 bytes (DOUBLE PRECISION keeps 8).
inline void probe_integer8() {
  static std::int64_t integers[2];
  static double doubles[2];
  MPIR_Fortran_size_init(&integers[0], &integers[1], &doubles[0], &doubles[1]);
}

inline MPIR_Datatype *record_of(int handle) {
  return static_cast<MPIR_Datatype *>(MPIR_ToPointer(handle));
}

// The class and the message kind of an error code.
inline int class_of(int code) { return code & 63; }
inline int kind_of(int code) { return (code >> 6) & 63; }

class PredefinedTypes : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    recorder_ = record_failures(world_);
    start(mpir_fortran_size_probe);
  }
  void TearDown() override {
    if (MPIR_Has_been_initialized == MPIR_INIT_RUNNING) {
      EXPECT_EQ(finish(), 0);
    }
    MPI_Errhandler_free(&recorder_);
    WorldTest::TearDown();
  }

  void start(void (*probe)()) {
    ASSERT_EQ(MPIR_Datatype_init_predefined(probe), 0);
    MPIR_Has_been_initialized = MPIR_INIT_RUNNING;
  }

  // The datatype steps of MPI_Finalize; returns what the release of the predefined types did.
  int finish() {
    MPIR_Has_been_initialized = MPIR_INIT_FINALIZED;
    const int code = MPIR_Datatype_free_predefined();
    MPID_SBdestroy(MPIR_Datatype_pool);
    MPIR_Datatype_pool = nullptr;
    MPIR_Has_been_initialized = MPIR_INIT_NOT_YET;
    return code;
  }

 private:
  MPI_Errhandler recorder_ = MPI_ERRHANDLER_NULL;
};
