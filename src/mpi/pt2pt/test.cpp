// The tests: one progress step and one look at the requests, never a wait. Failures are
// raised on MPI_COMM_WORLD: these routines take no communicator.
#include "device/device.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/some.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Testall(int count, MPI_Request *requests, int *flag, MPI_Status *statuses) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\testall)";
  constexpr char kRoutine[] = "MPI_TESTALL";
  if (const int code = MPIR_Requests_check(count, requests))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  auto failed = [&](int j, int error) {
    MPIR_Set_Status_error_array(requests, count, j, error, statuses);
    return MPIR_RAISE_CODE(nullptr, MPI_ERR_IN_STATUS, kRoutine);
  };
  MPID_DeviceCheck(0);
  int done = 0;
  for (int j = 0; j < count; ++j) {
    MPIR_Request *request = requests[j];
    int error = MPI_SUCCESS;
    if (!MPIR_Request_active(request) || MPIR_Request_test(request, &error)) ++done;
    if (error != MPI_SUCCESS) {
      *flag = 0;  // nothing has been completed yet: a later call reports them
      return failed(j, error);
    }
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
    int error = MPI_SUCCESS;
    if (!MPIR_Is_send(request)) {
      statuses[j] = MPIR_Request_status(request);
      error = statuses[j].MPI_ERROR;
    }
    MPIR_Request_retire(&requests[j]);
    // The requests after this one stay for a later call.
    if (error != MPI_SUCCESS) return failed(j, error);
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Test(MPI_Request *request, int *flag, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\test)";
  int code;
  {
    MPIR_UseReturnGuard use_return(MPIR_COMM_WORLD);
    code = MPI_Testall(1, request, flag, status);
  }
  // A single request reports its own code.
  if (code == MPI_ERR_IN_STATUS) code = status->MPI_ERROR;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, code, "MPI_TEST");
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
    if (!MPIR_Is_send(request)) {
      *status = MPIR_Request_status(request);
      if (status->MPI_ERROR != MPI_SUCCESS) result = status->MPI_ERROR;
    }
    MPIR_Request_retire(&requests[j]);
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
  const MPIR_SomeResult result = MPIR_Complete_some(incount, requests, indices, statuses);
  *outcount = result.inactive >= incount ? MPI_UNDEFINED : result.completed;
  if (result.failed) return MPIR_RAISE_CODE(nullptr, MPI_ERR_IN_STATUS, kRoutine);
  return MPI_SUCCESS;
}
