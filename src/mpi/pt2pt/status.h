// The fixed status values that the receive and completion routines write.
#pragma once

#include "mpi.h"

// The tag of a cancelled receive's status.
constexpr int MPIR_CANCELLED_TAG = -3;

// A Fortran status is the same five INTEGERs.
static_assert(sizeof(MPI_Status) == 5 * sizeof(int));

// What a null or inactive request reports; the fifth word is left as it was.
inline void MPIR_Status_set_empty(MPI_Status *status) {
  status->count = 0;
  status->MPI_SOURCE = MPI_ANY_SOURCE;
  status->MPI_TAG = MPI_ANY_TAG;
  status->MPI_ERROR = MPI_SUCCESS;
}

// What a receive or probe from MPI_PROC_NULL reports; MPI_ERROR and the fifth word are left.
inline void MPIR_Status_set_proc_null(MPI_Status *status) {
  status->count = 0;
  status->MPI_SOURCE = MPI_PROC_NULL;
  status->MPI_TAG = MPI_ANY_TAG;
}
