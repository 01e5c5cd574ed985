// Broadcast: a binomial tree rooted at root, in ceil(log2 size) rounds; each process receives
// once from its parent, then sends to its children, the farthest first.
#include "mpi/coll/intra.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

int MPIR_Intra_bcast(void *buffer, int count, MPIR_Datatype *datatype, int root,
                     MPIR_Communicator *comm) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";
  if (count == 0) return MPI_SUCCESS;
  const int size = MPIR_Coll_size(comm);
  // The binding has refused negative roots.
  if (root >= size)
    return MPIR_RAISE(comm, MPI_ERR_ROOT, MPIR_KIND_ROOT_TOO_LARGE, "MPI_BCAST", root, size);
  if (size == 1) return MPI_SUCCESS;
  const int rank = MPIR_Coll_rank(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  const int relative = rank < root ? rank - root + size : rank - root;

  int mask = 1;
  for (; mask < size; mask <<= 1) {
    if (relative & mask) {
      const int parent = rank - mask < 0 ? rank - mask + size : rank - mask;
      MPI_Status status;
      if (const int code =
              MPI_Recv(buffer, count, datatype->self, parent, MPIR_BCAST_TAG, hidden, &status))
        return code;
      break;
    }
  }
  for (mask >>= 1; mask > 0; mask >>= 1) {
    if (relative + mask >= size) continue;
    const int child = rank + mask >= size ? rank + mask - size : rank + mask;
    if (const int code = MPI_Send(buffer, count, datatype->self, child, MPIR_BCAST_TAG, hidden))
      return code;
  }
  return MPI_SUCCESS;
}
