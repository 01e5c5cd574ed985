// MPI_Comm_free: drops one reference; the last one releases the communicator.
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/context.h"
#include "mpi/core/binding.h"
#include "mpi/core/init_state.h"

int MPIR_Comm_release(MPIR_Communicator *comm) {
  if (--comm->ref_count > 0) return MPI_SUCCESS;
  MPIR_Context_dealloc(comm, 0, comm->recv_context);
  return MPIR_Comm_destroy(comm);
}

extern "C" int MPI_Comm_free(MPI_Comm *comm) {
  MPIR_Binding b("MPI_COMM_FREE", R"(src\context\comm_free)");
  if (comm == nullptr) return b.raise(MPI_ERR_ARG);
  if (*comm == MPI_COMM_NULL) return b.raise(MPIR_ERR_COMM_NULL);
  if (!b.check_comm(*comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  // Refused before any reference is dropped, so a refused free leaves the count as it was.
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return b.raise(MPIR_ERR_PERM_KEY);
  const int code = MPIR_Comm_release(record);
  *comm = MPI_COMM_NULL;
  if (code != MPI_SUCCESS) return b.raise_on_world(code);
  return MPI_SUCCESS;
}
