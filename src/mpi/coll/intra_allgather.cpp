// All-gather and all-gather with displacements: a ring of size - 1 steps. Each process first
// places its own block, then at every step passes the block it got last to its right neighbour
// while receiving the next one from its left.
#include "mpi/coll/intra.h"
#include "mpi/datatype/datatype.h"

namespace {

int allgather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, const MPIR_Coll_blocks &blocks,
              MPIR_Datatype *recvtype, MPIR_Communicator *comm, int tag) {
  const int size = MPIR_Coll_size(comm);
  const int rank = MPIR_Coll_rank(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  const MPI_Aint extent = MPIR_Coll_extent(recvtype);
  MPI_Status status;
  if (const int code =
          MPI_Sendrecv(sendbuf, sendcount, sendtype->self, rank, tag, blocks.at(rank, extent),
                       blocks.count(rank), recvtype->self, rank, tag, hidden, &status))
    return code;

  const int left = (rank - 1 + size) % size;
  const int right = (rank + 1) % size;
  int j = rank, jnext = left;
  for (int step = 1; step < size; ++step) {
    if (const int code = MPI_Sendrecv(blocks.at(j, extent), blocks.count(j), recvtype->self, right,
                                      tag, blocks.at(jnext, extent), blocks.count(jnext),
                                      recvtype->self, left, tag, hidden, &status))
      return code;
    j = jnext;
    jnext = (jnext - 1 + size) % size;
  }
  return MPI_SUCCESS;
}

}  // namespace

int MPIR_Intra_allgather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                         int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm) {
  return allgather(sendbuf, sendcount, sendtype, MPIR_Coll_blocks::uniform(recvbuf, recvcount),
                   recvtype, comm, MPIR_ALLGATHER_TAG);
}

int MPIR_Intra_allgatherv(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                          int *recvcounts, int *displs, MPIR_Datatype *recvtype,
                          MPIR_Communicator *comm) {
  return allgather(sendbuf, sendcount, sendtype,
                   MPIR_Coll_blocks::displaced(recvbuf, recvcounts, displs), recvtype, comm,
                   MPIR_ALLGATHERV_TAG);
}
