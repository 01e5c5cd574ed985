#include "mpi/pt2pt/checks.h"

#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/datatype/datatype.h"

int MPIR_Check_comm(MPI_Comm comm, const char *routine, MPIR_Msg_args *args) {
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, routine, &record)) return code;
  args->comm = record;
  return MPI_SUCCESS;
}

int MPIR_Check_args(const char *routine, const MPIR_Checks &checks, MPI_Comm comm,
                    MPI_Datatype datatype, int count, int tag, int rank, MPIR_Msg_args *args) {
  if (const int code = MPIR_Check_comm(comm, routine, args)) return code;
  if (checks.datatype) {
    if (const int code = MPIR_Type_lookup(datatype, routine, &args->datatype)) return code;
  }
  // Each failing check formats its message, so earlier ones keep their ring slots.
  int code = MPI_SUCCESS;
  if (checks.count && count < 0)
    code = MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(routine, count);
  if (!checks.envelope) return code;
  const int lowest_tag = checks.receive ? MPI_ANY_TAG : 0;
  if (tag < lowest_tag || tag > MPIR_TAG_UB)
    code = MPIR_Err_setmsg<MPI_ERR_TAG, MPIR_KIND_TAG_INVALID>(routine, tag);
  const int lowest_rank = checks.receive ? MPI_ANY_SOURCE : MPI_PROC_NULL;
  if (rank < lowest_rank || rank >= args->comm->np)
    code = MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(routine, rank);
  return code;
}
