// The blocking sends. MPI_Send and MPI_Rsend hand the message to the device's blocking send
// (a ready send is a standard send: nothing checks for a posted receive); MPI_Ssend and
// MPI_Bsend start their nonblocking forms and wait for them, reporting once, under their own
// names.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/checks.h"

namespace {

int send_checked(const char *MPIR_SOURCE_FILE, const char *routine, void *buf, int count,
                 MPI_Datatype datatype, int dest, int tag, MPI_Comm comm) {
  MPIR_Msg_args args;
  if (const int code =
          MPIR_Check_args(routine, MPIR_SEND_CHECKS, comm, datatype, count, tag, dest, &args))
    return MPIR_RAISE_CODE(args.comm, code, routine);
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  int error = MPI_SUCCESS;
  MPID_SendDatatype(args.comm, buf, count, args.datatype, args.comm->local_rank, tag,
                    args.comm->send_context, args.comm->rank_map[dest], &error);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, error, routine);
  return MPI_SUCCESS;
}

using Nonblocking = int (*)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

// MPI_Ssend and MPI_Bsend: their own checks, then the nonblocking form and a wait on it, with
// the failures raised on the communicator coming back as codes. A start that fails leaves no
// request behind.
int start_and_wait(const char *MPIR_SOURCE_FILE, const char *routine, const MPIR_Checks &checks,
                   Nonblocking start, void *buf, int count, MPI_Datatype datatype, int dest,
                   int tag, MPI_Comm comm) {
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Msg_args args;
  if (const int code = MPIR_Check_args(routine, checks, comm, datatype, count, tag, dest, &args))
    return MPIR_RAISE_CODE(args.comm, code, routine);
  int code;
  {
    MPIR_UseReturnGuard use_return(args.comm);
    MPI_Request request = MPI_REQUEST_NULL;
    code = start(buf, count, datatype, dest, tag, comm, &request);
    if (code == MPI_SUCCESS) {
      MPI_Status status;
      code = MPI_Wait(&request, &status);
    }
  }
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, code, routine);
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Send(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                        MPI_Comm comm) {
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  return send_checked(R"(src\pt2pt\send)", "MPI_SEND", buf, count, datatype, dest, tag, comm);
}

extern "C" int MPI_Rsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  return send_checked(R"(src\pt2pt\rsend)", "MPI_RSEND", buf, count, datatype, dest, tag, comm);
}

extern "C" int MPI_Ssend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  return start_and_wait(R"(src\pt2pt\ssend)", "MPI_SSEND", MPIR_COMM_CHECKS, MPI_Issend, buf, count,
                        datatype, dest, tag, comm);
}

extern "C" int MPI_Bsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  return start_and_wait(R"(src\pt2pt\bsend)", "MPI_BSEND", MPIR_BSEND_CHECKS, MPI_Ibsend, buf,
                        count, datatype, dest, tag, comm);
}
