// The probes: the envelope of the oldest matching message, which stays where it is.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/status.h"

namespace {

// MPI_Probe waits for a message; MPI_Iprobe looks once and says in *flag whether it found one.
int probe(MPIR_Binding &b, bool blocking, int source, int tag, MPI_Comm comm, int *flag,
          MPI_Status *status) {
  if (!MPIR_Check_message(b, MPIR_PROBE_CHECKS, comm, MPI_DATATYPE_NULL, 0, tag, source, nullptr))
    return b.code();
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    if (!blocking) *flag = 1;
    return MPI_SUCCESS;
  }
  // The device leaves the error word alone when all is well.
  int error = MPI_SUCCESS;
  MPIR_Communicator *c = b.comm();
  if (blocking) {
    MPID_Probe(c, tag, c->recv_context, source, &error, status);
  } else {
    MPID_Iprobe(c, tag, c->recv_context, source, flag, &error, status);
  }
  return b.finish(error);
}

}  // namespace

extern "C" int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status *status) {
  MPIR_Binding b("MPI_PROBE", R"(src\pt2pt\probe)");
  return probe(b, true, source, tag, comm, nullptr, status);
}

extern "C" int MPI_Iprobe(int source, int tag, MPI_Comm comm, int *flag, MPI_Status *status) {
  MPIR_Binding b("MPI_IPROBE", R"(src\pt2pt\iprobe)");
  return probe(b, false, source, tag, comm, flag, status);
}
