// Cancel and free of requests. Failures are raised on MPI_COMM_WORLD.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/status.h"

namespace {

// An inactive persistent request gives up the references its creating call took.
void free_persistent(MPI_Request *request) {
  MPIR_Datatype **datatype;
  MPIR_Communicator *comm;
  if ((*request)->kind == MPIR_REQ_PSEND) {
    auto *persistent = reinterpret_cast<MPIR_PersistentSendRequest *>(*request);
    datatype = &persistent->user_datatype;
    comm = persistent->user_comm;
  } else {
    auto *persistent = reinterpret_cast<MPIR_PersistentRecvRequest *>(*request);
    datatype = &persistent->user_datatype;
    comm = persistent->user_comm;
  }
  MPIR_Type_release(datatype);
  if (comm != nullptr) MPIR_Comm_release(comm);
  MPIR_Request_release(request);
}

}  // namespace

extern "C" int MPI_Cancel(MPI_Request *request) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\cancel)";
  constexpr char kRoutine[] = "MPI_CANCEL";
  if (request == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  if (*request == MPI_REQUEST_NULL)
    return MPIR_RAISE_CODE(nullptr, MPIR_ERR_REQUEST_NULL, kRoutine);
  MPIR_Request *record = *request;
  if (!MPIR_Request_is_valid(record) || !MPIR_Request_active(record))
    return MPIR_RAISE_CODE(nullptr, MPI_ERR_REQUEST, kRoutine);
  // A send is never taken back; a receive still posted is.
  int error = MPI_SUCCESS;
  if (MPIR_Is_send(record)) {
    MPID_SendCancel(reinterpret_cast<MPID_SendHandle *>(record), &error);
  } else {
    MPID_RecvCancel(reinterpret_cast<MPID_RecvHandle *>(record), &error);
  }
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, error, kRoutine);
  return MPI_SUCCESS;
}

extern "C" int MPI_Request_free(MPI_Request *request) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\commreq_free)";
  constexpr char kRoutine[] = "MPI_REQUEST_FREE";
  if (request == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  MPIR_Request *record = *request;
  if (!MPIR_Request_is_valid(record)) return MPIR_RAISE_CODE(nullptr, MPI_ERR_REQUEST, kRoutine);
  if (!MPIR_Is_persistent(record)) {
    // One still in flight stays with the device, which frees it when it completes.
    if (record->is_complete) {
      MPIR_Request_release(request);
    } else {
      MPID_Request_free(record);
    }
  } else {
    int &active = MPIR_Persistent_active(record);
    // A start whose receive was cancelled is over.
    if (record->kind == MPIR_REQ_PRECV && active && record->is_complete &&
        MPIR_Request_status(record).MPI_TAG == MPIR_CANCELLED_TAG)
      MPIR_Request_retire(request);
    if (active) {
      MPID_Request_free(record);
    } else {
      free_persistent(request);
    }
  }
  *request = MPI_REQUEST_NULL;
  return MPI_SUCCESS;
}
