// MPI_Group_free. Failures are raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/core/init_state.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"

extern "C" int MPI_Group_free(MPI_Group *group) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\group_free)";
  constexpr char kRoutine[] = "MPI_GROUP_FREE";
  if (group == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  if (*group == MPI_GROUP_NULL) return MPIR_RAISE_CODE(nullptr, MPI_ERR_GROUP, kRoutine);
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(*group, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // MPI_GROUP_EMPTY keeps its last reference while the library runs.
  if (record->permanent && record->ref_count <= 1 && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return MPIR_RAISE_CODE(nullptr, MPIR_ERR_PERM_GROUP, kRoutine);
  MPIR_Group_drop(record);
  *group = MPI_GROUP_NULL;
  return MPI_SUCCESS;
}
