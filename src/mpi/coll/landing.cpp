#include "mpi/coll/landing.h"

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"

int MPIR_Coll_await_landing(MPI_Request *request) {
  const double since = MPI_Wtime();
  while (*request != MPI_REQUEST_NULL && !MPID_RecvLanding(*request)) {
    MPI_Status status;
    int flag = 0;
    const int code = MPI_Wtime() - since > MPIR_COLL_STALL_SECONDS
                         ? MPI_Wait(request, &status)
                         : MPI_Test(request, &flag, &status);
    if (code != MPI_SUCCESS) return code;
  }
  return MPI_SUCCESS;
}

int MPIR_Coll_landed(void *receive) {
  return MPID_RecvLanded(static_cast<MPIR_Request *>(receive));
}

int MPIR_Coll_send_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag,
                            MPIR_Communicator *comm, int (*ready)(void *context), void *context) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\send)";
  MPIR_Communicator *hidden = comm->coll_comm;
  int error = MPI_SUCCESS;
  MPID_SendContigAsReady(hidden, buffer, static_cast<int>(bytes), hidden->local_rank, tag,
                         hidden->send_context, hidden->rank_map[dest], ready, context, &error);
  return error == MPI_SUCCESS ? MPI_SUCCESS : MPIR_RAISE_CODE(hidden, error, "MPI_SEND");
}
