// Broadcast: a binomial tree rooted at root, in ceil(log2 size) rounds; each process receives
// once from its parent, then sends to its children, the farthest first. A long message of
// contiguous data is passed on while it arrives: the sends to the children follow the bytes
// of the receive as they land.
#include "mpi/coll/intra.h"
#include "mpi/coll/landing.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/isend.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";

// The least message passed on while it arrives.
constexpr MPI_Aint kForwardFrom = 256 * 1024;

// The message to a child, its data following the receive from the parent as it lands.
int pass_on(void *buffer, MPI_Aint bytes, int child, MPIR_Communicator *comm,
            MPI_Request from_parent) {
  MPI_Request to_child;
  if (const int code = MPIR_Isend_as_ready(buffer, bytes, child, MPIR_BCAST_TAG, comm->coll_comm,
                                           MPIR_Coll_landed, from_parent, &to_child))
    return code;
  MPI_Status status;
  return MPI_Wait(&to_child, &status);
}

}  // namespace

int MPIR_Intra_bcast(void *buffer, int count, MPIR_Datatype *datatype, int root,
                     MPIR_Communicator *comm) {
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
  int parent = -1;
  for (; mask < size; mask <<= 1) {
    if (relative & mask) {
      parent = rank - mask < 0 ? rank - mask + size : rank - mask;
      break;
    }
  }
  // The children sit at relative + mask / 2, ..., relative + 1, those below the size.
  const bool has_children = mask > 1 && relative + 1 < size;
  const MPI_Aint bytes = static_cast<MPI_Aint>(count) * datatype->size;
  MPI_Request from_parent = MPI_REQUEST_NULL;
  if (parent >= 0 && has_children && datatype->is_contig && bytes >= kForwardFrom) {
    if (const int code =
            MPI_Irecv(buffer, count, datatype->self, parent, MPIR_BCAST_TAG, hidden, &from_parent))
      return code;
    if (const int code = MPIR_Coll_await_landing(&from_parent)) return code;
  } else if (parent >= 0) {
    MPI_Status status;
    if (const int code =
            MPI_Recv(buffer, count, datatype->self, parent, MPIR_BCAST_TAG, hidden, &status))
      return code;
  }
  int result = MPI_SUCCESS;
  for (mask >>= 1; mask > 0 && result == MPI_SUCCESS; mask >>= 1) {
    if (relative + mask >= size) continue;
    const int child = rank + mask >= size ? rank + mask - size : rank + mask;
    result = from_parent == MPI_REQUEST_NULL
                 ? MPI_Send(buffer, count, datatype->self, child, MPIR_BCAST_TAG, hidden)
                 : pass_on(buffer, bytes, child, comm, from_parent);
  }
  if (from_parent != MPI_REQUEST_NULL) {
    // Also after a failed send: the receive must not write into the buffer after the return.
    MPI_Status status;
    const int code = MPI_Wait(&from_parent, &status);
    if (result == MPI_SUCCESS) result = code;
  }
  return result;
}
