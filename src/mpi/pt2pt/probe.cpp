// The probes: the envelope of the oldest matching message, which stays where it is.
#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/status.h"

namespace {

// MPI_Probe waits for a message; MPI_Iprobe looks once and says in *flag whether it found one.
int probe(const char *MPIR_SOURCE_FILE, const char *routine, bool blocking, int source, int tag,
          MPI_Comm comm, int *flag, MPI_Status *status) {
  MPIR_Msg_args args;
  if (const int code = MPIR_Check_args(routine, MPIR_PROBE_CHECKS, comm, MPI_DATATYPE_NULL, 0, tag,
                                       source, &args))
    return MPIR_RAISE_CODE(args.comm, code, routine);
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    if (!blocking) *flag = 1;
    return MPI_SUCCESS;
  }
  // The device leaves the error word alone when all is well.
  int error = MPI_SUCCESS;
  if (blocking) {
    MPID_Probe(args.comm, tag, args.comm->recv_context, source, &error, status);
  } else {
    MPID_Iprobe(args.comm, tag, args.comm->recv_context, source, flag, &error, status);
  }
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, error, routine);
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status *status) {
  return probe(R"(src\pt2pt\probe)", "MPI_PROBE", true, source, tag, comm, nullptr, status);
}

extern "C" int MPI_Iprobe(int source, int tag, MPI_Comm comm, int *flag, MPI_Status *status) {
  return probe(R"(src\pt2pt\iprobe)", "MPI_IPROBE", false, source, tag, comm, flag, status);
}
