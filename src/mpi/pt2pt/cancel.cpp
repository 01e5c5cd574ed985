// Cancel and free of requests. Failures are raised on MPI_COMM_WORLD.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Cancel(MPI_Request *request) {
  MPIR_Binding b("MPI_CANCEL", R"(src\pt2pt\cancel)");
  if (request == nullptr) return b.raise(MPI_ERR_ARG);
  if (*request == MPI_REQUEST_NULL) return b.raise(MPIR_ERR_REQUEST_NULL);
  MPIR_Request *record = *request;
  if (!MPIR_Request_is_valid(record) || !MPIR_Request_active(record))
    return b.raise(MPI_ERR_REQUEST);
  // A send is never taken back; a receive still posted is.
  int error = MPI_SUCCESS;
  if (MPIR_Is_send(record)) {
    MPID_SendCancel(reinterpret_cast<MPID_SendHandle *>(record), &error);
  } else {
    MPID_RecvCancel(reinterpret_cast<MPID_RecvHandle *>(record), &error);
  }
  return b.finish(error);
}

extern "C" int MPI_Request_free(MPI_Request *request) {
  MPIR_Binding b("MPI_REQUEST_FREE", R"(src\pt2pt\commreq_free)");
  if (request == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Request *record = *request;
  if (!MPIR_Request_is_valid(record)) return b.raise(MPI_ERR_REQUEST);
  if (!MPIR_Is_persistent(record)) {
    // One still in flight stays with the device, which frees it when it completes.
    if (record->is_complete) {
      MPIR_Request_release(request);
    } else {
      MPID_Request_free(record);
    }
  } else {
    // A start that has completed (a cancelled receive's included) is over; one still running
    // stays with the device, which releases the request once its transfer has finished.
    int error = MPI_SUCCESS;
    if (MPIR_Persistent_active(record) && MPIR_Request_test(record, &error))
      MPIR_Request_retire(request);
    if (MPIR_Persistent_active(record)) {
      MPID_Request_free(record);
    } else {
      MPIR_Request_discard(request);
    }
  }
  *request = MPI_REQUEST_NULL;
  return MPI_SUCCESS;
}
