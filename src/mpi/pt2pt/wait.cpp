// The waits. MPI_Wait and MPI_Waitall block in the device's completion entries; MPI_Waitany
// and MPI_Waitsome poll, and sleep on the message queue whenever a round found nothing to
// do. Failures are raised on MPI_COMM_WORLD: these routines take no communicator.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/some.h"
#include "mpi/pt2pt/status.h"

// Completes the requests one by one in two passes over the array and stops at the first failure.
// For {receive, null, send} the order is 1, 2, 0.
extern "C" int MPI_Waitall(int count, MPI_Request *requests, MPI_Status *statuses) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\waitall)";
  constexpr char kRoutine[] = "MPI_WAITALL";
  if (const int code = MPIR_Requests_check(count, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // Every send is finished before any receive is waited for; null requests go with the sends.
  for (const bool sends : {true, false}) {
    for (int i = 0; i < count; ++i) {
      MPIR_Request *request = requests[i];
      // The null test comes first so that MPIR_Is_send is not asked about a null request, which
      // the first pass takes and the second skips.
      if (request == nullptr ? !sends : MPIR_Is_send(request) != sends) continue;
      if (!MPIR_Request_active(request)) {
        MPIR_Status_set_empty(&statuses[i]);
        continue;
      }
      int error = MPI_SUCCESS;
      if (sends) {
        MPID_SendComplete(reinterpret_cast<MPID_SendHandle *>(request), &error);
      } else {
        MPID_RecvComplete(reinterpret_cast<MPID_RecvHandle *>(request), &statuses[i], &error);
      }
      // The return leaves the failing request unretired and later ones not waited for; the
      // exchange in sendrecv.cpp therefore cleans up its requests after this call.
      if (error != MPI_SUCCESS)
        return MPIR_RAISE_CODE(
            nullptr, MPIR_Set_Status_error_array(requests, count, i, error, statuses), kRoutine);
      MPIR_Request_retire(&requests[i]);
    }
  }
  return MPI_SUCCESS;
}

// Runs as a wait for an array of one, so the rules of MPI_Waitall hold here too.
extern "C" int MPI_Wait(MPI_Request *request, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\wait)";
  if (const int code =
          MPIR_Complete_single(status, [&] { return MPI_Waitall(1, request, status); }))
    return MPIR_RAISE_CODE(nullptr, code, "MPI_WAIT");
  return MPI_SUCCESS;
}

extern "C" int MPI_Waitany(int count, MPI_Request *requests, int *index, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\waitany)";
  constexpr char kRoutine[] = "MPI_WAITANY";
  if (const int code = MPIR_Requests_check(count, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  *index = MPI_UNDEFINED;
  bool any_active = false;
  // Without an active request the loop below could never return. An empty array ends here as well,
  // with the index left at MPI_UNDEFINED.
  for (int i = 0; i < count && !any_active; ++i) any_active = MPIR_Request_active(requests[i]);
  if (!any_active) {
    MPIR_Status_set_empty(status);
    return MPI_SUCCESS;
  }
  for (;;) {
    // Each round starts again at 0, so the lowest completed index wins. The first scan precedes
    // any progress step: a request already complete returns at once.
    for (int i = 0; i < count; ++i) {
      MPIR_Request *request = requests[i];
      if (!MPIR_Request_active(request)) continue;
      int error = MPI_SUCCESS;
      if (!MPIR_Request_test(request, &error)) continue;
      *index = i;
      // The index is already set, so on a failure the caller can still tell which request it was.
      error = MPIR_Request_take(&requests[i], status, error);
      if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, error, kRoutine);
      return MPI_SUCCESS;
    }
    // Nothing completed: a packet if one waits, else sleep until something arrives.
    if (MPID_DeviceCheck(0) == -1) MPID_Wait_for_traffic(requests, count);
  }
}

extern "C" int MPI_Waitsome(int incount, MPI_Request *requests, int *outcount, int *indices,
                            MPI_Status *statuses) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\waitsome)";
  constexpr char kRoutine[] = "MPI_WAITSOME";
  if (const int code = MPIR_Requests_check(incount, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  MPIR_SomeResult result;
  for (;;) {
    // The step comes before the scan so that the scan sees what it completed. Its result is kept
    // to decide about sleeping.
    const int progress = MPID_DeviceCheck(0);
    result = MPIR_Complete_some(incount, requests, outcount, indices, statuses);
    // The counts are those of this pass alone. With four requests, three null and one pending,
    // inactive is 3 and the loop goes on; with four null it ends. An incount of 0 ends after one
    // pass.
    if (result.completed > 0 || result.inactive >= incount) break;
    // After a step that did find something the loop tries again without sleeping, as more may be
    // waiting.
    if (progress == -1) MPID_Wait_for_traffic(requests, incount);
  }
  // The code only says that some request failed; the error words of the statuses tell which.
  if (result.failed) return MPIR_RAISE_CODE(nullptr, MPI_ERR_IN_STATUS, kRoutine);
  return MPI_SUCCESS;
}
