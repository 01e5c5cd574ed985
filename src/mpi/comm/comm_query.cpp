// MPI_Comm_size, MPI_Comm_rank and MPI_Comm_group, all of the local group. Failures are
// raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/comm/comm_check.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"

extern "C" int MPI_Comm_size(MPI_Comm comm, int *size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_size)";
  constexpr char kRoutine[] = "MPI_COMM_SIZE";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (size == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  *size = record->local_group->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_rank(MPI_Comm comm, int *rank) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_rank)";
  constexpr char kRoutine[] = "MPI_COMM_RANK";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  *rank = record->local_rank;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_group(MPI_Comm comm, MPI_Group *group) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_group)";
  constexpr char kRoutine[] = "MPI_COMM_GROUP";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  ++record->local_group->ref_count;
  *group = record->local_group->self;
  return MPI_SUCCESS;
}
