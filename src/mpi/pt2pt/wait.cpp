// The waits. MPI_Wait and MPI_Waitall block in the device's completion entries; MPI_Waitany
// and MPI_Waitsome poll, and sleep on the message queue whenever a round found nothing to
// do. Failures are raised on MPI_COMM_WORLD: these routines take no communicator.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/some.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Waitall(int count, MPI_Request *requests, MPI_Status *statuses) {
  MPIR_Binding b("MPI_WAITALL", R"(src\pt2pt\waitall)");
  if (!b.check(MPIR_Requests_check(count, requests))) return b.code();
  // Every send is finished before any receive is waited for; null requests go with the sends.
  for (const bool sends : {true, false}) {
    for (int i = 0; i < count; ++i) {
      MPIR_Request *request = requests[i];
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
      if (error != MPI_SUCCESS)
        return b.raise(MPIR_Set_Status_error_array(requests, count, i, error, statuses));
      MPIR_Request_retire(&requests[i]);
    }
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Wait(MPI_Request *request, MPI_Status *status) {
  MPIR_Binding b("MPI_WAIT", R"(src\pt2pt\wait)");
  return b.finish(MPIR_Complete_single(b, status, [&] { return MPI_Waitall(1, request, status); }));
}

extern "C" int MPI_Waitany(int count, MPI_Request *requests, int *index, MPI_Status *status) {
  MPIR_Binding b("MPI_WAITANY", R"(src\pt2pt\waitany)");
  if (!b.check(MPIR_Requests_check(count, requests))) return b.code();
  *index = MPI_UNDEFINED;
  bool any_active = false;
  for (int i = 0; i < count && !any_active; ++i) any_active = MPIR_Request_active(requests[i]);
  if (!any_active) {
    MPIR_Status_set_empty(status);
    return MPI_SUCCESS;
  }
  for (;;) {
    for (int i = 0; i < count; ++i) {
      MPIR_Request *request = requests[i];
      if (!MPIR_Request_active(request)) continue;
      int error = MPI_SUCCESS;
      if (!MPIR_Request_test(request, &error)) continue;
      *index = i;
      return b.finish(MPIR_Request_take(&requests[i], status, error));
    }
    // Nothing completed: a packet if one waits, else sleep until something arrives.
    if (MPID_DeviceCheck(0) == -1) MPID_Wait_for_traffic(requests, count);
  }
}

extern "C" int MPI_Waitsome(int incount, MPI_Request *requests, int *outcount, int *indices,
                            MPI_Status *statuses) {
  MPIR_Binding b("MPI_WAITSOME", R"(src\pt2pt\waitsome)");
  if (!b.check(MPIR_Requests_check(incount, requests))) return b.code();
  MPIR_SomeResult result;
  for (;;) {
    const int progress = MPID_DeviceCheck(0);
    result = MPIR_Complete_some(incount, requests, outcount, indices, statuses);
    if (result.completed > 0 || result.inactive >= incount) break;
    if (progress == -1) MPID_Wait_for_traffic(requests, incount);
  }
  return b.finish(result.failed ? MPI_ERR_IN_STATUS : MPI_SUCCESS);
}
