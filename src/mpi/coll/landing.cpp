/*
 * Tests a receive until it completes or its bytes land unaided, and tells a following send how
 * many have landed.
 */
#include "mpi/coll/landing.h"

#include "mpi/pt2pt/request.h"

int MPIR_Coll_await_landing(MPI_Request *request) {
  const double since = MPI_Wtime();
  while (*request != MPI_REQUEST_NULL && !MPIR_Request_landing(*request)) {
    MPI_Status status;
    int flag = 0;
    // The clock runs from entry and is not restarted between tests.
    const int code = MPI_Wtime() - since > MPIR_COLL_STALL_SECONDS
                         ? MPI_Wait(request, &status)
                         : MPI_Test(request, &flag, &status);
    if (code != MPI_SUCCESS) return code;
  }
  return MPI_SUCCESS;
}

int MPIR_Coll_landed(void *receive) {
  return MPIR_Request_landed(static_cast<MPI_Request>(receive));
}
