/*
 * Lets a tree algorithm work on a long message before it is complete, on both the receiving and
 * the sending side. A caller first waits until its receive is landing, then starts a send whose
 * readiness callback reports how many bytes may leave. The callback and its context must stay
 * valid until that send completes.
 */
#include "mpi/coll/landing.h"

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/request.h"

int MPIR_Coll_await_landing(MPI_Request *request) {
  const double since = MPI_Wtime();
  // A short message may complete inside MPI_Test, which also nulls the request, so callers must
  // check for null before asking what has landed.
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

int MPIR_Coll_isend_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag,
                             MPIR_Communicator *comm, int (*ready)(void *context), void *context,
                             MPI_Request *request) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\isend)";
  constexpr char kRoutine[] = "MPI_ISEND";
  MPIR_Communicator *hidden = comm->coll_comm;
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (shandle == nullptr) return MPIR_RAISE_CODE(hidden, MPIR_ERR_EXHAUSTED, kRoutine);
  *request = &shandle->hdr;
  int error = MPI_SUCCESS;
  MPID_IsendContigAsReady(hidden, buffer, static_cast<int>(bytes), hidden->local_rank, tag,
                          hidden->send_context, hidden->rank_map[dest], ready, context, shandle,
                          &error);
  if (error == MPI_SUCCESS) return MPI_SUCCESS;
  // The handle was stored before the send started, so a failed start gives the request back here.
  MPIR_Request_release(request);
  return MPIR_RAISE_CODE(hidden, error, kRoutine);
}
