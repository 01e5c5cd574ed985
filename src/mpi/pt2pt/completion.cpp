/*
 * Takes requests from their test to their end on behalf of the wait and test routines.
 * MPIR_Request_test polls the device, and MPIR_Request_take then picks the error to report and
 * retires the request. The state they share is the is_complete mark and, for persistent kinds, the
 * active word, which retiring sets to 0 so that MPI_Start accepts the request again.
 */
#include "mpi/pt2pt/completion.h"

#include "device/mpid.h"

int &MPIR_Persistent_active(MPIR_Request *request) {
  // Any kind but MPIR_REQ_PSEND is read as a persistent receive, so callers must first make sure
  // the request is persistent.
  if (request->kind == MPIR_REQ_PSEND)
    return reinterpret_cast<MPIR_PersistentSendRequest *>(request)->active;
  return reinterpret_cast<MPIR_PersistentRecvRequest *>(request)->active;
}

bool MPIR_Request_active(MPIR_Request *request) {
  if (request == nullptr) return false;
  return !MPIR_Is_persistent(request) || MPIR_Persistent_active(request) != 0;
}

int MPIR_Requests_check(int count, const MPI_Request *requests) {
  for (int i = 0; i < count; ++i) {
    if (requests[i] != MPI_REQUEST_NULL && !MPIR_Request_is_valid(requests[i]))
      return MPI_ERR_REQUEST;
  }
  return MPI_SUCCESS;
}

bool MPIR_Request_test(MPIR_Request *request, int *error) {
  if (request->is_complete) return true;
  if (MPIR_Is_send(request))
    return MPID_SendIcomplete(reinterpret_cast<MPID_SendHandle *>(request), error) != 0;
  return MPID_RecvIcomplete(reinterpret_cast<MPID_RecvHandle *>(request), nullptr, error) != 0;
}

void MPIR_Request_retire(MPI_Request *slot) {
  MPIR_Request *request = *slot;
  if (!MPIR_Is_persistent(request)) {
    MPIR_Request_release(slot);
    return;
  }
  MPIR_Request_finish_pending(request);
  MPIR_Persistent_active(request) = 0;
}

int MPIR_Request_take(MPI_Request *slot, MPI_Status *status, int test_error) {
  int error = test_error;
  if (!MPIR_Is_send(*slot)) {
    *status = MPIR_Request_status(*slot);
    error = status->MPI_ERROR;
  }
  MPIR_Request_retire(slot);
  return error;
}

int MPIR_Set_Status_error_array(MPI_Request *requests, int count, int failing, int code,
                                MPI_Status *statuses) {
  for (int i = 0; i < count; ++i) {
    MPIR_Request *request = requests[i];
    if (i == failing) {
      statuses[i].MPI_ERROR = code;
    } else {
      // This relies on completed requests having been retired already: their slots are then null
      // or inactive and get MPI_SUCCESS.
      statuses[i].MPI_ERROR = MPIR_Request_active(request) ? MPI_ERR_PENDING : MPI_SUCCESS;
    }
  }
  return MPI_ERR_IN_STATUS;
}
