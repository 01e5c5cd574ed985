// The tests: one progress step and one look at the requests, never a wait. Failures are
// raised on MPI_COMM_WORLD: these routines take no communicator.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/some.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Testall(int count, MPI_Request *requests, int *flag, MPI_Status *statuses) {
  MPIR_Binding b("MPI_TESTALL", R"(src\pt2pt\testall)");
  // The flag is written on every path: a caller looping on it never reads a stale value.
  *flag = 0;
  if (!b.check(MPIR_Requests_check(count, requests))) return b.code();
  auto failed = [&](int j, int error) {
    return b.raise(MPIR_Set_Status_error_array(requests, count, j, error, statuses));
  };
  MPID_DeviceCheck(0);
  int done = 0;
  for (int j = 0; j < count; ++j) {
    MPIR_Request *request = requests[j];
    int error = MPI_SUCCESS;
    if (!MPIR_Request_active(request) || MPIR_Request_test(request, &error)) ++done;
    // Nothing has been completed yet (the flag stays 0): a later call reports them.
    if (error != MPI_SUCCESS) return failed(j, error);
  }
  // All or nothing: until every request is done, none is freed and no status written.
  *flag = done == count;
  if (!*flag) return MPI_SUCCESS;
  for (int j = 0; j < count; ++j) {
    MPIR_Request *request = requests[j];
    if (!MPIR_Request_active(request)) {
      if (request == nullptr || !MPIR_Is_send(request)) MPIR_Status_set_empty(&statuses[j]);
      continue;
    }
    // The requests after a failing one stay for a later call.
    if (const int error = MPIR_Request_take(&requests[j], &statuses[j], MPI_SUCCESS))
      return failed(j, error);
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Test(MPI_Request *request, int *flag, MPI_Status *status) {
  MPIR_Binding b("MPI_TEST", R"(src\pt2pt\test)");
  return b.finish(
      MPIR_Complete_single(b, status, [&] { return MPI_Testall(1, request, flag, status); }));
}

extern "C" int MPI_Testany(int count, MPI_Request *requests, int *index, int *flag,
                           MPI_Status *status) {
  MPIR_Binding b("MPI_TESTANY", R"(src\pt2pt\testany)");
  if (!b.check(MPIR_Requests_check(count, requests))) return b.code();
  *index = MPI_UNDEFINED;
  MPID_DeviceCheck(0);
  int inactive = 0;
  bool completed = false;
  int result = MPI_SUCCESS;
  for (int j = 0; j < count && !completed; ++j) {
    MPIR_Request *request = requests[j];
    if (!MPIR_Request_active(request)) {
      ++inactive;
      continue;
    }
    int error = MPI_SUCCESS;
    completed = MPIR_Request_test(request, &error);
    if (error != MPI_SUCCESS) result = error;
    if (!completed) continue;
    *index = j;
    if (const int own = MPIR_Request_take(&requests[j], status, error)) result = own;
  }
  if (!completed && inactive >= count) {
    MPIR_Status_set_empty(status);
    *flag = 1;
    return MPI_SUCCESS;
  }
  *flag = completed;
  return b.finish(result);
}

extern "C" int MPI_Testsome(int incount, MPI_Request *requests, int *outcount, int *indices,
                            MPI_Status *statuses) {
  MPIR_Binding b("MPI_TESTSOME", R"(src\pt2pt\testsome)");
  if (!b.check(MPIR_Requests_check(incount, requests))) return b.code();
  MPID_DeviceCheck(0);
  const MPIR_SomeResult result = MPIR_Complete_some(incount, requests, outcount, indices, statuses);
  return b.finish(result.failed ? MPI_ERR_IN_STATUS : MPI_SUCCESS);
}
