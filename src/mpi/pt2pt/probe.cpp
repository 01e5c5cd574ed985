// The probes: the envelope of the oldest matching message, which stays where it is.
#include "device/transfer.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\probe)";
  constexpr char kRoutine[] = "MPI_PROBE";
  MPIR_Msg_args args;
  if (const int code = MPIR_Check_args(kRoutine, MPIR_PROBE_CHECKS, comm, MPI_DATATYPE_NULL, 0, tag,
                                       source, &args))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    return MPI_SUCCESS;
  }
  int error = MPI_SUCCESS;
  MPID_Probe(args.comm, tag, args.comm->recv_context, source, &error, status);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, error, kRoutine);
  return MPI_SUCCESS;
}

extern "C" int MPI_Iprobe(int source, int tag, MPI_Comm comm, int *flag, MPI_Status *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\iprobe)";
  constexpr char kRoutine[] = "MPI_IPROBE";
  MPIR_Msg_args args;
  if (const int code = MPIR_Check_args(kRoutine, MPIR_PROBE_CHECKS, comm, MPI_DATATYPE_NULL, 0, tag,
                                       source, &args))
    return MPIR_RAISE_CODE(args.comm, code, kRoutine);
  if (source == MPI_PROC_NULL) {
    MPIR_Status_set_proc_null(status);
    *flag = 1;
    return MPI_SUCCESS;
  }
  // The device leaves the error word alone when all is well.
  int error = MPI_SUCCESS;
  MPID_Iprobe(args.comm, tag, args.comm->recv_context, source, flag, &error, status);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, error, kRoutine);
  return MPI_SUCCESS;
}
