// MPI_Comm_compare: the same handle is identical; otherwise the groups decide, an identical
// group counting as congruent.
#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"

namespace {

int compare_groups(MPIR_Group *first, MPIR_Group *second, int *result) {
  if (const int code = MPI_Group_compare(first->self, second->self, result)) return code;
  if (*result == MPI_IDENT) *result = MPI_CONGRUENT;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Comm_compare(MPI_Comm comm1, MPI_Comm comm2, int *result) {
  MPIR_Binding b("MPI_COMM_COMPARE", R"(src\context\commcompare)");
  if (!b.check_comm(comm1)) return b.code();
  MPIR_Communicator *first = b.comm();
  if (!b.check_comm(comm2)) return b.code();
  MPIR_Communicator *second = b.comm();
  b.set_comm(first);  // the failures after the checks are raised on the first
  if (result == nullptr) return b.raise_on_world(MPI_ERR_ARG);
  if (first->comm_type != second->comm_type) {
    *result = MPI_UNEQUAL;
  } else if (comm1 == comm2) {
    *result = MPI_IDENT;
  } else {
    // The records are read directly: no group handle is made or freed on the way.
    if (const int code = compare_groups(first->local_group, second->local_group, result))
      return b.raise(code);
    if (first->comm_type == MPIR_INTER) {
      int remote;
      if (const int code = compare_groups(first->group, second->group, &remote))
        return b.raise(code);
      *result = std::max(*result, remote);
    }
  }
  return MPI_SUCCESS;
}
