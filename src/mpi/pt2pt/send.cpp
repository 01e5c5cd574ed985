// The blocking sends. MPI_Send and MPI_Rsend hand the message to the device's blocking send
// (a ready send is a standard send: nothing checks for a posted receive); MPI_Ssend and
// MPI_Bsend start their nonblocking forms and wait for them, reporting once, under their own
// names.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/pt2pt/checks.h"

namespace {

int send_checked(MPIR_Binding &b, void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                 MPI_Comm comm) {
  MPIR_Datatype *type;
  if (!MPIR_Check_message(b, MPIR_SEND_CHECKS, comm, datatype, count, tag, dest, &type))
    return b.code();
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Communicator *c = b.comm();
  int error = MPI_SUCCESS;
  MPID_SendDatatype(c, buf, count, type, c->local_rank, tag, c->send_context, c->rank_map[dest],
                    &error);
  return b.finish(error);
}

using Nonblocking = int (*)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

// MPI_Ssend and MPI_Bsend: their own checks, then the nonblocking form and a wait on it, with
// the failures raised on the communicator coming back as codes. A start that fails leaves no
// request behind.
int start_and_wait(MPIR_Binding &b, const MPIR_Msg_checks &checks, Nonblocking start, void *buf,
                   int count, MPI_Datatype datatype, int dest, int tag, MPI_Comm comm) {
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Datatype *type;
  if (!MPIR_Check_message(b, checks, comm, datatype, count, tag, dest, &type)) return b.code();
  return b.finish(b.inner([&] {
    MPI_Request request = MPI_REQUEST_NULL;
    int code = start(buf, count, datatype, dest, tag, comm, &request);
    if (code == MPI_SUCCESS) {
      MPI_Status status;
      code = MPI_Wait(&request, &status);
    }
    return code;
  }));
}

}  // namespace

extern "C" int MPI_Send(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                        MPI_Comm comm) {
  if (dest == MPI_PROC_NULL) return MPI_SUCCESS;
  MPIR_Binding b("MPI_SEND", R"(src\pt2pt\send)");
  return send_checked(b, buf, count, datatype, dest, tag, comm);
}

extern "C" int MPI_Rsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  MPIR_Binding b("MPI_RSEND", R"(src\pt2pt\rsend)");
  return send_checked(b, buf, count, datatype, dest, tag, comm);
}

extern "C" int MPI_Ssend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  MPIR_Binding b("MPI_SSEND", R"(src\pt2pt\ssend)");
  return start_and_wait(b, MPIR_COMM_CHECKS, MPI_Issend, buf, count, datatype, dest, tag, comm);
}

extern "C" int MPI_Bsend(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                         MPI_Comm comm) {
  MPIR_Binding b("MPI_BSEND", R"(src\pt2pt\bsend)");
  return start_and_wait(b, MPIR_BSEND_CHECKS, MPI_Ibsend, buf, count, datatype, dest, tag, comm);
}
