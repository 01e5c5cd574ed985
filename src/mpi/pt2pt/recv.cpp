// The receives. The source stays a local rank (or MPI_ANY_SOURCE): messages carry their
// sender's rank in the communicator, and matching happens in those ranks.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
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
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    return MPI_SUCCESS;
  }
  MPIR_Binding b("MPI_RECV", R"(src\pt2pt\recv)");
  MPIR_Datatype *type;
  if (!MPIR_Check_message(b, MPIR_RECV_CHECKS, comm, datatype, count, tag, source, &type))
    return b.code();
  int error = MPI_SUCCESS;
  MPID_RecvDatatype(b.comm(), buf, count, type, source, tag, b.comm()->recv_context, status,
                    &error);
  return b.finish(error);
}

extern "C" int MPI_Irecv(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b("MPI_IRECV", R"(src\pt2pt\irecv)");
  MPIR_Datatype *type;
  if (!MPIR_Check_message(b, MPIR_RECV_CHECKS, comm, datatype, count, tag, source, &type))
    return b.code();
  MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_RECV);
  if (rhandle == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  *request = &rhandle->hdr;
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(&rhandle->status);
    rhandle->hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  int error = MPI_SUCCESS;
  MPID_IrecvDatatype(b.comm(), buf, count, type, source, tag, b.comm()->recv_context, rhandle,
                     &error);
  if (error != MPI_SUCCESS && never_posted(rhandle)) MPIR_Request_release(request);
  return b.finish(error);
}
