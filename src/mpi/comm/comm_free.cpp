// MPI_Comm_free: drops one reference; the last one releases the communicator.
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/context.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/init_state.h"
#include "mpi/core/raise.h"

int MPIR_Comm_release(MPIR_Communicator *comm) {
  if (--comm->ref_count > 0) return MPI_SUCCESS;
  MPIR_Context_dealloc(comm, 0, comm->recv_context);
  return MPIR_Comm_destroy(comm);
}

extern "C" int MPI_Comm_free(MPI_Comm *comm) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_free)";
  constexpr char kRoutine[] = "MPI_COMM_FREE";
  if (comm == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  if (*comm == MPI_COMM_NULL) return MPIR_RAISE_CODE(nullptr, MPIR_ERR_COMM_NULL, kRoutine);
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(*comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // Refused before any reference is dropped, so a refused free leaves the count as it was.
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return MPIR_RAISE_CODE(record, MPIR_ERR_PERM_KEY, kRoutine);
  const int code = MPIR_Comm_release(record);
  *comm = MPI_COMM_NULL;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  return MPI_SUCCESS;
}
