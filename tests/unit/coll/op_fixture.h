// The predefined datatypes and operations as the start-up leaves them, the Fortran truth
// values probed, in a world whose failures are recorded (g_raised). Torn down as MPI_Finalize
// does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "capture.h"
#include "mpi.h"
#include "mpi/coll/op.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/fortran_facts.h"
#include "predefined_fixture.h"

class PredefinedOps : public PredefinedTypes {
 protected:
  void SetUp() override {
    PredefinedTypes::SetUp();
    mpir_fortran_truth_init(&MPIR_Fortran_true, &MPIR_Fortran_false);
    ASSERT_EQ(MPIR_Op_init_predefined(), 0);
    MPIR_Op_error = 0;
  }
  void TearDown() override {
    if (MPIR_Has_been_initialized == MPIR_INIT_RUNNING) {
      EXPECT_EQ(finalize(), 0);
    }
    PredefinedTypes::TearDown();
  }

  // The operation and datatype steps of MPI_Finalize; returns what freeing the operations did.
  int finalize() {
    MPIR_Has_been_initialized = MPIR_INIT_FINALIZED;
    const int code = MPIR_Op_free_predefined();
    EXPECT_EQ(finish(), 0);
    return code;
  }

  // Finalizes and starts again with the sizes another Fortran compiler reports.
  void restart(void (*probe)()) {
    ASSERT_EQ(finalize(), 0);
    OutputCapture warning(2);
    start(probe);
    warning.finish();
    ASSERT_EQ(MPIR_Op_init_predefined(), 0);
  }
};

// Calls the operation's function as a reduction does: inout becomes in op inout.
inline void combine(MPI_Op op, MPI_Datatype type, const void *in, void *inout, int count) {
  MPIR_Op_record *record = MPIR_Op_of(op);
  ASSERT_NE(record, nullptr);
  record->function(const_cast<void *>(in), inout, &count, &type);
}

// `count` elements of T; returns the new inout.
template <typename T>
std::vector<T> combined(MPI_Op op, MPI_Datatype type, std::vector<T> inout,
                        const std::vector<T> &in) {
  combine(op, type, in.data(), inout.data(), static_cast<int>(inout.size()));
  return inout;
}

// Refused: raised once on MPI_COMM_WORLD under the operation's name, recorded in
// MPIR_Op_error, and the buffer left as it was.
inline void expect_refused(MPI_Op op, const char *name, MPI_Datatype type, int count) {
  std::vector<unsigned char> in(64, 0x11), inout(64, 0x22);
  g_raised.clear();
  MPIR_Op_error = 0;
  combine(op, type, in.data(), inout.data(), count);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].code, MPIR_ERR_OP_NOT_DEFINED);
  EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
  EXPECT_EQ(g_raised[0].routine, name);
  EXPECT_EQ(g_raised[0].file, R"(src\coll\global_ops)");
  EXPECT_EQ(MPIR_Op_error, MPIR_ERR_OP_NOT_DEFINED);
  EXPECT_EQ(inout, std::vector<unsigned char>(64, 0x22));
}
