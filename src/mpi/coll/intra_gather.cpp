// Gather and gather with displacements: every rank sends its block to the root, which receives
// them in rank order. The root's own block travels as a send to itself, posted first so that
// it cannot block the root.
#include "mpi/coll/intra.h"
#include "mpi/datatype/datatype.h"

namespace {

// The root's part. Whatever fails, the root's own block is received, so that the send to
// itself completes, and that send is waited for: no request outlives the call.
int gather_at_root(void *sendbuf, int sendcount, MPIR_Datatype *sendtype,
                   const MPIR_Coll_blocks &blocks, MPIR_Datatype *recvtype, int root,
                   MPIR_Communicator *comm, int tag) {
  const int size = MPIR_Coll_size(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  MPI_Request own;
  if (const int code = MPI_Isend(sendbuf, sendcount, sendtype->self, root, tag, hidden, &own))
    return code;
  const MPI_Aint extent = MPIR_Coll_extent(recvtype);
  MPI_Status status;
  const auto receive = [&](int i) {
    return MPI_Recv(blocks.at(i, extent), blocks.count(i), recvtype->self, i, tag, hidden, &status);
  };

  int result = MPI_SUCCESS;
  bool own_pending = true;
  for (int i = 0; i < size && result == MPI_SUCCESS; ++i) {
    result = receive(i);
    // A negative count is refused before anything is posted; any other receive of the own
    // block has taken the message, even one that failed (a truncation).
    if (i == root) own_pending = blocks.count(root) < 0;
  }
  if (own_pending) {
    if (blocks.count(root) >= 0)
      receive(root);
    else  // nowhere to put it: take it as nothing, which truncates
      MPI_Recv(nullptr, 0, MPI_BYTE, root, tag, hidden, &status);
  }
  const int sent = MPI_Wait(&own, &status);
  return result != MPI_SUCCESS ? result : sent;
}

int gather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, const MPIR_Coll_blocks &blocks,
           MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm, int tag,
           const char *routine) {
  if (const int code = MPIR_Coll_check_root(comm, root, routine)) return code;
  if (MPIR_Coll_rank(comm) != root)
    return MPI_Send(sendbuf, sendcount, sendtype->self, root, tag, MPIR_Coll_hidden(comm));
  return gather_at_root(sendbuf, sendcount, sendtype, blocks, recvtype, root, comm, tag);
}

}  // namespace

int MPIR_Intra_gather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                      int recvcount, MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm) {
  return gather(sendbuf, sendcount, sendtype, MPIR_Coll_blocks::uniform(recvbuf, recvcount),
                recvtype, root, comm, MPIR_GATHER_TAG, "MPI_GATHER");
}

int MPIR_Intra_gatherv(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                       int *recvcounts, int *displs, MPIR_Datatype *recvtype, int root,
                       MPIR_Communicator *comm) {
  return gather(sendbuf, sendcount, sendtype,
                MPIR_Coll_blocks::displaced(recvbuf, recvcounts, displs), recvtype, root, comm,
                MPIR_GATHERV_TAG, "MPI_GATHERV");
}
