/*
 * Helpers shared by the collective algorithms: a datatype's extent for block offsets, and the
 * root's range check.
 */
#include "mpi/coll/intra.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

MPI_Aint MPIR_Coll_extent(const MPIR_Datatype *type) {
  MPI_Aint extent = 0;
  MPI_Type_extent(type->self, &extent);
  return extent;
}

int MPIR_Coll_check_root(MPIR_Communicator *comm, int root, const char *routine) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";
  const int size = MPIR_Coll_size(comm);
  // With size 4, roots 0 to 3 pass; 4 is reported with the size, -1 alone.
  if (root >= size)
    return MPIR_RAISE(comm, MPI_ERR_ROOT, MPIR_KIND_ROOT_TOO_LARGE, routine, root, size);
  if (root < 0) return MPIR_RAISE(comm, MPI_ERR_ROOT, MPIR_KIND_ROOT_INVALID, routine, root);
  return MPI_SUCCESS;
}
