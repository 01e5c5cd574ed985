// MPI_Comm_compare: the same handle is identical; otherwise the groups decide, an identical
// group counting as congruent.
#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"

namespace {

int compare_groups(MPIR_Group *first, MPIR_Group *second, int *result) {
  if (const int code = MPI_Group_compare(first->self, second->self, result)) return code;
  if (*result == MPI_IDENT) *result = MPI_CONGRUENT;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Comm_compare(MPI_Comm comm1, MPI_Comm comm2, int *result) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\commcompare)";
  constexpr char kRoutine[] = "MPI_COMM_COMPARE";
  MPIR_Communicator *first;
  MPIR_Communicator *second;
  if (const int code = MPIR_Comm_check(comm1, kRoutine, &first))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (const int code = MPIR_Comm_check(comm2, kRoutine, &second))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (result == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  if (first->comm_type != second->comm_type) {
    *result = MPI_UNEQUAL;
  } else if (comm1 == comm2) {
    *result = MPI_IDENT;
  } else {
    // The records are read directly: no group handle is made or freed on the way.
    if (const int code = compare_groups(first->local_group, second->local_group, result))
      return MPIR_RAISE_CODE(first, code, kRoutine);
    if (first->comm_type == MPIR_INTER) {
      int remote;
      if (const int code = compare_groups(first->group, second->group, &remote))
        return MPIR_RAISE_CODE(first, code, kRoutine);
      *result = std::max(*result, remote);
    }
  }
  return MPI_SUCCESS;
}
