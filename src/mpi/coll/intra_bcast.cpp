// Broadcast: a binomial tree rooted at root, in ceil(log2 size) rounds; each process receives
// once from its parent, then sends to its children, the farthest first. A long message of
// contiguous data is passed on while it arrives: the sends to the children follow the bytes
// of the receive as they land.
#include "device/mpid.h"
#include "mpi/coll/intra.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";

// The least message passed on while it arrives.
constexpr MPI_Aint kForwardFrom = 256 * 1024;

// Polls a receive until its bytes land with no further step of this process; after a stall
// it is waited for whole instead (*request is then null).
int await_landing(MPI_Request *request) {
  const double since = MPI_Wtime();
  while (*request != MPI_REQUEST_NULL && !MPID_RecvLanding(*request)) {
    MPI_Status status;
    int flag = 0;
    const int code = MPI_Wtime() - since > MPIR_COLL_STALL_SECONDS
                         ? MPI_Wait(request, &status)
                         : MPI_Test(request, &flag, &status);
    if (code != MPI_SUCCESS) return code;
  }
  return MPI_SUCCESS;
}

// MPI_Send of the bytes on the hidden communicator, its data following the receive into them.
int send_following(void *buffer, MPI_Aint bytes, int child, MPIR_Communicator *hidden,
                   MPI_Request receive) {
  int error = MPI_SUCCESS;
  MPID_SendContigFollowing(hidden, buffer, static_cast<int>(bytes), hidden->local_rank,
                           MPIR_BCAST_TAG, hidden->send_context, hidden->rank_map[child], receive,
                           &error);
  return error == MPI_SUCCESS ? MPI_SUCCESS : MPIR_RAISE_CODE(hidden, error, "MPI_SEND");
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
    if (const int code = await_landing(&from_parent)) return code;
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
    result = from_parent != MPI_REQUEST_NULL
                 ? send_following(buffer, bytes, child, comm->coll_comm, from_parent)
                 : MPI_Send(buffer, count, datatype->self, child, MPIR_BCAST_TAG, hidden);
  }
  if (from_parent != MPI_REQUEST_NULL) {
    // Also after a failed send: the receive must not write into the buffer after the return.
    MPI_Status status;
    const int code = MPI_Wait(&from_parent, &status);
    if (result == MPI_SUCCESS) result = code;
  }
  return result;
}
