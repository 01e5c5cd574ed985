// The tests: one progress step and one look at the requests, never a wait. Failures are
// raised on MPI_COMM_WORLD: these routines take no communicator.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/some.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Testall(int count, MPI_Request *requests, int *flag, MPI_Status *statuses) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\testall)";
  constexpr char kRoutine[] = "MPI_TESTALL";
  // The flag is written on every path: a caller looping on it never reads a stale value.
  *flag = 0;
  if (const int code = MPIR_Requests_check(count, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  auto failed = [&](int j, int error) {
    return MPIR_RAISE_CODE(
        nullptr, MPIR_Set_Status_error_array(requests, count, j, error, statuses), kRoutine);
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
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\test)";
  if (const int code =
          MPIR_Complete_single(status, [&] { return MPI_Testall(1, request, flag, status); }))
    return MPIR_RAISE_CODE(nullptr, code, "MPI_TEST");
  return MPI_SUCCESS;
}

extern "C" int MPI_Testany(int count, MPI_Request *requests, int *index, int *flag,
                           MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\testany)";
  constexpr char kRoutine[] = "MPI_TESTANY";
  if (const int code = MPIR_Requests_check(count, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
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
  if (result != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, result, kRoutine);
  return MPI_SUCCESS;
}

extern "C" int MPI_Testsome(int incount, MPI_Request *requests, int *outcount, int *indices,
                            MPI_Status *statuses) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\testsome)";
  constexpr char kRoutine[] = "MPI_TESTSOME";
  if (const int code = MPIR_Requests_check(incount, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  MPID_DeviceCheck(0);
  const MPIR_SomeResult result = MPIR_Complete_some(incount, requests, outcount, indices, statuses);
  if (result.failed) return MPIR_RAISE_CODE(nullptr, MPI_ERR_IN_STATUS, kRoutine);
  return MPI_SUCCESS;
}
