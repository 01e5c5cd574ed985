// MPI_Group_free. Failures are raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/core/init_state.h"
#include "mpi/group/group.h"

extern "C" int MPI_Group_free(MPI_Group *group) {
  MPIR_Binding b("MPI_GROUP_FREE", R"(src\context\group_free)");
  if (group == nullptr) return b.raise(MPI_ERR_ARG);
  if (*group == MPI_GROUP_NULL) return b.raise(MPI_ERR_GROUP);
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(*group, b.routine(), &record)) return b.raise(code);
  // MPI_GROUP_EMPTY keeps its last reference while the library runs.
  if (record->permanent && record->ref_count <= 1 && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return b.raise(MPIR_ERR_PERM_GROUP);
  MPIR_Group_drop(record);
  *group = MPI_GROUP_NULL;
  return MPI_SUCCESS;
}
