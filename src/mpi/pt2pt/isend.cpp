// The nonblocking sends. Each checks its arguments, hands out a send request (listed for a
// debugger while one may look), completes it at once for MPI_PROC_NULL, and otherwise starts
// the send through its device entry; the library's own send whose data becomes ready while
// it goes reports itself as MPI_Isend.
#include "mpi/pt2pt/isend.h"

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/pt2pt/bsend_pool.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/request.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

constexpr char kIsendSource[] = R"(src\pt2pt\isend)";
constexpr char kIsendRoutine[] = "MPI_ISEND";

// A send that its start refuses has not begun and never will: its request is given back and
// the null request stored, so that no wait can hang on it.
int start_send(MPIR_Binding &b, MPID_Isend_routine device_send, void *buf, int count,
               MPI_Datatype datatype, int dest, int tag, MPI_Comm comm, MPI_Request *request) {
  MPIR_Datatype *type;
  if (!MPIR_Check_message(b, MPIR_SEND_CHECKS, comm, datatype, count, tag, dest, &type))
    return b.code();
  MPIR_Communicator *c = b.comm();
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (shandle == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  *request = &shandle->hdr;
  if (MPIR_Debug_support) MPIR_Sendlist_add(*request, buf, count, type, dest, tag, c);
  if (dest == MPI_PROC_NULL) {
    shandle->hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  int error = MPI_SUCCESS;
  device_send(c, buf, count, type, c->local_rank, tag, c->send_context, c->rank_map[dest], shandle,
              &error);
  if (error != MPI_SUCCESS) MPIR_Request_release(request);
  return b.finish(error);
}

}  // namespace

extern "C" int MPI_Isend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b(kIsendRoutine, kIsendSource);
  return start_send(b, MPID_IsendDatatype, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Irsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b("MPI_IRSEND", R"(src\pt2pt\irsend)");
  return start_send(b, MPID_IsendDatatype, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Issend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b("MPI_ISSEND", R"(src\pt2pt\issend)");
  return start_send(b, MPID_IssendDatatype, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Ibsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                          MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b("MPI_IBSEND", R"(src\pt2pt\ibsend)");
  return start_send(b, MPIR_Bsend_isend, buf, count, datatype, dest, tag, comm, request);
}

int MPIR_Isend_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag, MPIR_Communicator *comm,
                        int (*ready)(void *context), void *context, MPI_Request *request) {
  MPIR_Binding b(kIsendRoutine, kIsendSource);
  b.set_comm(comm);
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (shandle == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  *request = &shandle->hdr;
  int error = MPI_SUCCESS;
  MPID_IsendContigAsReady(comm, buffer, static_cast<int>(bytes), comm->local_rank, tag,
                          comm->send_context, comm->rank_map[dest], ready, context, shandle,
                          &error);
  if (error != MPI_SUCCESS) MPIR_Request_release(request);
  return b.finish(error);
}
