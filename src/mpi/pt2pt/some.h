// The pass that MPI_Testsome and MPI_Waitsome make over their requests.
#pragma once

#include "mpi.h"

struct MPIR_SomeResult {
  int completed = 0;    // requests completed in the pass; their indices lead `indices`
  int inactive = 0;     // null and inactive requests
  bool failed = false;  // one of them failed: the routine reports MPI_ERR_IN_STATUS
};

// Completes every request of the array found complete: its index into indices[i] and, for a
// receive, its status into statuses[i] (a send's status gets only its error word), then
// frees or deactivates it. At the first failure the error words of all the statuses are
// cleared; each failing request's own code is written after that.
MPIR_SomeResult MPIR_Complete_some(int count, MPI_Request *requests, int *indices,
                                   MPI_Status *statuses);
