/*
 * Tests each active request once, without waiting, and packs the results of the completed ones at
 * the front.
 */
#include "mpi/pt2pt/some.h"

#include "mpi/pt2pt/completion.h"

MPIR_SomeResult MPIR_Complete_some(int count, MPI_Request *requests, int *indices,
                                   MPI_Status *statuses) {
  MPIR_SomeResult result;
  for (int k = 0; k < count; ++k) {
    MPIR_Request *request = requests[k];
    if (!MPIR_Request_active(request)) {
      ++result.inactive;
      continue;
    }
    int error = MPI_SUCCESS;
    if (!MPIR_Request_test(request, &error)) continue;
    // If only requests 1 and 3 are complete, indices becomes {1, 3} and their statuses go to slots
    // 0 and 1.
    const int i = result.completed++;
    indices[i] = k;
    if (!MPIR_Is_send(request)) {
      statuses[i] = MPIR_Request_status(request);
      error = statuses[i].MPI_ERROR;
    }
    if (error != MPI_SUCCESS) {
      if (!result.failed) {
        // This also wipes slot i, whose code is already held in error and is written back below.
        for (int j = 0; j < count; ++j) statuses[j].MPI_ERROR = MPI_SUCCESS;
        result.failed = true;
      }
      statuses[i].MPI_ERROR = error;
    }
    MPIR_Request_retire(&requests[k]);
  }
  return result;
}
