// The blocking sends. MPI_Send and MPI_Rsend hand the message to the device's blocking send
// (a ready send is a standard send: nothing checks for a posted receive); MPI_Ssend and
// MPI_Bsend start their nonblocking forms and wait for them, reporting once, under their own
// names.
#include "device/transfer.h"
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

// The nonblocking form and a wait on it, with the failures raised on the communicator
// coming back as codes. A start that fails leaves no request behind.
int start_and_wait(Nonblocking start, MPIR_Communicator *record, void *buf, int count,
                   MPI_Datatype datatype, int dest, int tag, MPI_Comm comm) {
  MPIR_UseReturnGuard use_return(record);
  MPI_Request request = MPI_REQUEST_NULL;
  if (const int code = start(buf, count, datatype, dest, tag, comm, &request)) return code;
  MPI_Status status;
  return MPI_Wait(&request, &status);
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
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\ssend)";
  constexpr char kRoutine[] = "MPI_SSEND";
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Msg_args args;
  if (const int code = MPIR_Check_comm(comm, kRoutine, &args))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (const int code = start_and_wait(MPI_Issend, args.comm, buf, count, datatype, dest, tag, comm))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  return MPI_SUCCESS;
}

extern "C" int MPI_Bsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\bsend)";
  constexpr char kRoutine[] = "MPI_BSEND";
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Msg_args args;
  if (const int code =
          MPIR_Check_args(kRoutine, MPIR_BSEND_CHECKS, comm, datatype, count, tag, dest, &args))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  if (const int code = start_and_wait(MPI_Ibsend, args.comm, buf, count, datatype, dest, tag, comm))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  return MPI_SUCCESS;
}
