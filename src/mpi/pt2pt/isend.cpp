// The nonblocking sends. Each checks its arguments, hands out a send request (listed for a
// debugger while one may look), completes it at once for MPI_PROC_NULL, and otherwise starts
// the send through its device entry; the library's own send whose data becomes ready while
// it goes reports itself as MPI_Isend.
#include "mpi/pt2pt/isend.h"

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/bsend_pool.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/request.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

constexpr char kIsendSource[] = R"(src\pt2pt\isend)";
constexpr char kIsendRoutine[] = "MPI_ISEND";

// A send that its start refuses has not begun and never will: its request is given back and
// the null request stored, so that no wait can hang on it.
int start_send(const char *MPIR_SOURCE_FILE, const char *routine, MPID_Isend_routine device_send,
               void *buf, int count, MPI_Datatype datatype, int dest, int tag, MPI_Comm comm,
               MPI_Request *request) {
  MPIR_Msg_args args;
  if (const int code =
          MPIR_Check_args(routine, MPIR_SEND_CHECKS, comm, datatype, count, tag, dest, &args))
    return MPIR_RAISE_CODE(args.comm, code, routine);
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (shandle == nullptr) return MPIR_RAISE_CODE(args.comm, MPIR_ERR_EXHAUSTED, routine);
  *request = &shandle->hdr;
  if (MPIR_Debug_support)
    MPIR_Sendlist_add(*request, buf, count, args.datatype, dest, tag, args.comm);
  if (dest == MPI_PROC_NULL) {
    shandle->hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  int error = MPI_SUCCESS;
  device_send(args.comm, buf, count, args.datatype, args.comm->local_rank, tag,
              args.comm->send_context, args.comm->rank_map[dest], shandle, &error);
  if (error != MPI_SUCCESS) {
    MPIR_Request_release(request);
    return MPIR_RAISE_CODE(args.comm, error, routine);
  }
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Isend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  return start_send(kIsendSource, kIsendRoutine, MPID_IsendDatatype, buf, count, datatype, dest,
                    tag, comm, request);
}

extern "C" int MPI_Irsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  return start_send(R"(src\pt2pt\irsend)", "MPI_IRSEND", MPID_IsendDatatype, buf, count, datatype,
                    dest, tag, comm, request);
}

extern "C" int MPI_Issend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  return start_send(R"(src\pt2pt\issend)", "MPI_ISSEND", MPID_IssendDatatype, buf, count, datatype,
                    dest, tag, comm, request);
}

extern "C" int MPI_Ibsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  return start_send(R"(src\pt2pt\ibsend)", "MPI_IBSEND", MPIR_Bsend_isend, buf, count, datatype,
                    dest, tag, comm, request);
}

int MPIR_Isend_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag, MPIR_Communicator *comm,
                        int (*ready)(void *context), void *context, MPI_Request *request) {
  const char *MPIR_SOURCE_FILE = kIsendSource;
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (shandle == nullptr) return MPIR_RAISE_CODE(comm, MPIR_ERR_EXHAUSTED, kIsendRoutine);
  *request = &shandle->hdr;
  int error = MPI_SUCCESS;
  MPID_IsendContigAsReady(comm, buffer, static_cast<int>(bytes), comm->local_rank, tag,
                          comm->send_context, comm->rank_map[dest], ready, context, shandle,
                          &error);
  if (error == MPI_SUCCESS) return MPI_SUCCESS;
  MPIR_Request_release(request);
  return MPIR_RAISE_CODE(comm, error, kIsendRoutine);
}
