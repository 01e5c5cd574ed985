// The context-id agreement: the maximum of the members' counters, over the communicator
// itself or, for an intercommunicator, over each side's innermost communicator and then
// between the two leaders.
#include "mpi/comm/context.h"

#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_catalogue.h"

int MPIR_Next_context_id = 4;

namespace {

// The counter never passes the limit + 1, so a failed member's contribution always wins the
// maximum.
int contribution(int own_code) {
  return own_code != MPI_SUCCESS ? MPIR_CONTEXT_FAILED : MPIR_Next_context_id;
}

int max_over(MPIR_Communicator *comm, int mine, int *agreed) {
  MPIR_UseReturnGuard use_return(comm);
  return MPI_Allreduce(&mine, agreed, 1, MPI_INT, MPI_MAX, comm->handle);
}

}  // namespace

int MPIR_Context_swap(MPIR_Communicator *comm, MPIR_Communicator *local, int tag, int mine,
                      int *remote) {
  int code = MPI_SUCCESS;
  if (local->local_rank == 0) {
    MPIR_UseReturnGuard use_return(comm);
    MPI_Status status;
    code =
        MPI_Sendrecv(&mine, 1, MPI_INT, 0, tag, remote, 1, MPI_INT, 0, tag, comm->handle, &status);
    // The leader's side still hears of the failure, so that no member waits for it.
    if (code != MPI_SUCCESS) *remote = MPIR_CONTEXT_FAILED;
  }
  MPIR_UseReturnGuard use_return(local);
  const int bcast = MPI_Bcast(remote, 1, MPI_INT, 0, local->handle);
  return code != MPI_SUCCESS ? code : bcast;
}

int MPIR_Context_alloc(MPIR_Communicator *comm, int n, int *id, const char *routine, int own_code) {
  int agreed;
  if (comm->comm_type == MPIR_INTRA) {
    if (const int code = max_over(comm, contribution(own_code), &agreed)) return code;
  } else {
    MPIR_Communicator *inner = comm->coll_comm->coll_comm;
    int local;
    if (const int code = max_over(inner, contribution(own_code), &local)) return code;
    int remote = local;
    if (const int code = MPIR_Context_swap(comm->coll_comm, inner, 0, local, &remote)) return code;
    agreed = std::max(local, remote);
  }
  if (own_code != MPI_SUCCESS) return own_code;
  if (agreed == MPIR_CONTEXT_FAILED) return MPI_ERR_OTHER;
  // Checked on every member with the same agreed id, so all of them refuse together.
  if (agreed < 0 || agreed > MPIR_CONTEXT_ID_LIMIT - (n - 1))
    return MPIR_Err_setmsg<MPI_ERR_INTERN, MPIR_KIND_NO_CONTEXTS>(routine);
  *id = agreed;
  MPIR_Next_context_id = agreed + n;
  return MPI_SUCCESS;
}

int MPIR_Context_dealloc(MPIR_Communicator *, int, int) { return MPI_SUCCESS; }
