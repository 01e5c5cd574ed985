// The receives. The source stays a local rank (or MPI_ANY_SOURCE): messages carry their
// sender's rank in the communicator, and matching happens in those ranks.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/request.h"
#include "mpi/pt2pt/status.h"

namespace {
// A receive fails either before the device posted it, or for the message it matched at once
// (a truncation); only the first leaves a request that nothing can complete.
bool never_posted(const MPID_RecvHandle *rhandle) {
  return !rhandle->hdr.is_complete && rhandle->wait == nullptr;
}
}  // namespace

extern "C" int MPI_Recv(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                        MPI_Comm comm, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\recv)";
  constexpr char kRoutine[] = "MPI_RECV";
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    return MPI_SUCCESS;
  }
  MPIR_Msg_args args;
  if (const int code =
          MPIR_Check_args(kRoutine, MPIR_RECV_CHECKS, comm, datatype, count, tag, source, &args))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  int error = MPI_SUCCESS;
  MPID_RecvDatatype(args.comm, buf, count, args.datatype, source, tag, args.comm->recv_context,
                    status, &error);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, error, kRoutine);
  return MPI_SUCCESS;
}

extern "C" int MPI_Irecv(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\irecv)";
  constexpr char kRoutine[] = "MPI_IRECV";
  MPIR_Msg_args args;
  if (const int code =
          MPIR_Check_args(kRoutine, MPIR_RECV_CHECKS, comm, datatype, count, tag, source, &args))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_RECV);
  if (rhandle == nullptr) return MPIR_RAISE_CODE(args.comm, MPIR_ERR_EXHAUSTED, kRoutine);
  *request = &rhandle->hdr;
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(&rhandle->status);
    rhandle->hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  int error = MPI_SUCCESS;
  MPID_IrecvDatatype(args.comm, buf, count, args.datatype, source, tag, args.comm->recv_context,
                     rhandle, &error);
  if (error != MPI_SUCCESS) {
    if (never_posted(rhandle)) MPIR_Request_release(request);
    return MPIR_RAISE_CODE(args.comm, error, kRoutine);
  }
  return MPI_SUCCESS;
}
