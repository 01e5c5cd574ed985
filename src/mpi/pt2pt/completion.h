// What the wait and test routines share: which requests take part, one test of a request,
// freeing or deactivating a completed one, and the error words of a status array.
#pragma once

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/pt2pt/request.h"

inline bool MPIR_Is_send(const MPIR_Request *request) {
  return request->kind == MPIR_REQ_SEND || request->kind == MPIR_REQ_PSEND;
}
inline bool MPIR_Is_persistent(const MPIR_Request *request) {
  return request->kind == MPIR_REQ_PSEND || request->kind == MPIR_REQ_PRECV;
}
// The `active` word of a persistent request of either direction.
int &MPIR_Persistent_active(MPIR_Request *request);
// A request takes part when it is not null and not an inactive persistent request.
bool MPIR_Request_active(MPIR_Request *request);
// The status a receive request holds.
inline MPI_Status &MPIR_Request_status(MPIR_Request *request) {
  return reinterpret_cast<MPID_RecvHandle *>(request)->status;
}

// 0, or MPI_ERR_REQUEST when a request of the array is not a live request (a freed one, or
// no request at all). Null requests pass.
int MPIR_Requests_check(int count, const MPI_Request *requests);

// Whether an active request has completed: at once when it is marked complete, else after
// one test through the device (a receive's without a status). The test's error goes to
// *error.
bool MPIR_Request_test(MPIR_Request *request, int *error);

// The end of a completed request: kinds 0 and 1 are freed (the slot becomes null), kinds 2
// and 3 deactivated.
void MPIR_Request_retire(MPI_Request *slot);

// Reports a completed request and retires it: a receive's status is copied to *status (a
// send has none). Returns the request's error: a receive's status' MPI_ERROR, for a send
// `test_error`, what its test reported.
int MPIR_Request_take(MPI_Request *slot, MPI_Status *status, int test_error);

// The error words of an array call's statuses once request `failing` failed with `code`:
// that code for it, MPI_ERR_PENDING for requests still in progress, 0 for the others.
// Returns MPI_ERR_IN_STATUS, the code the array call then reports.
int MPIR_Set_Status_error_array(MPI_Request *requests, int count, int failing, int code,
                                MPI_Status *statuses);

// MPI_Wait and MPI_Test: their array form on the one request, its report silenced, so that
// the request's failure is reported once, as its own code rather than MPI_ERR_IN_STATUS.
template <typename ArrayForm>
int MPIR_Complete_single(const MPIR_Binding &b, MPI_Status *status, ArrayForm array_form) {
  const int code = b.inner(array_form);
  return code == MPI_ERR_IN_STATUS ? status->MPI_ERROR : code;
}
