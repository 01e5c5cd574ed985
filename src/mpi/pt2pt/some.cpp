#include "mpi/pt2pt/some.h"

#include "mpi/pt2pt/completion.h"

MPIR_SomeResult MPIR_Complete_some(int count, MPI_Request *requests, int *outcount, int *indices,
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
    const int i = result.completed++;
    indices[i] = k;
    error = MPIR_Request_take(&requests[k], &statuses[i], error);
    if (error != MPI_SUCCESS) {
      if (!result.failed) {
        for (int j = 0; j < count; ++j) statuses[j].MPI_ERROR = MPI_SUCCESS;
        result.failed = true;
      }
      statuses[i].MPI_ERROR = error;
    }
  }
  *outcount = result.inactive >= count ? MPI_UNDEFINED : result.completed;
  return result;
}
