// Scatter and scatter with displacements: the root sends block i to rank i in rank order and
// exchanges its own block with itself; every other rank receives once.
#include "mpi/coll/intra.h"
#include "mpi/datatype/datatype.h"

namespace {

// Runs at the root only. The sends block one after another, so a rank high in the order waits
// until the sends to the ranks below it have returned. The first failure ends the distribution,
// and the ranks after it are sent nothing.
int scatter_from_root(const MPIR_Coll_blocks &blocks, MPIR_Datatype *sendtype, MPI_Aint extent,
                      void *recvbuf, int recvcount, MPIR_Datatype *recvtype, int root,
                      MPIR_Communicator *comm, int tag) {
  const int size = MPIR_Coll_size(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  const auto send = [&](int i) {
    return MPI_Send(blocks.at(i, extent), blocks.count(i), sendtype->self, i, tag, hidden);
  };
  // With root 2 of 5 processes, blocks 0 and 1 leave here, block 2 is exchanged below, and blocks
  // 3 and 4 follow.
  for (int i = 0; i < root; ++i)
    if (const int code = send(i)) return code;
  MPI_Status status;
  // A plain blocking send to itself could wait forever for a receive that this process has not
  // posted yet; the combined call has both under way. It also lets the root's block arrive under
  // recvtype although it leaves under sendtype.
  if (const int code =
          MPI_Sendrecv(blocks.at(root, extent), blocks.count(root), sendtype->self, root, tag,
                       recvbuf, recvcount, recvtype->self, root, tag, hidden, &status))
    return code;
  for (int i = root + 1; i < size; ++i)
    if (const int code = send(i)) return code;
  return MPI_SUCCESS;
}

// The status is dropped, so a block shorter than recvcount elements goes unreported to the caller.
int receive_from_root(void *recvbuf, int recvcount, MPIR_Datatype *recvtype, int root,
                      MPIR_Communicator *comm, int tag) {
  MPI_Status status;
  return MPI_Recv(recvbuf, recvcount, recvtype->self, root, tag, MPIR_Coll_hidden(comm), &status);
}

}  // namespace

int MPIR_Intra_scatter(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                       int recvcount, MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm) {
  if (const int code = MPIR_Coll_check_root(comm, root, "MPI_SCATTER")) return code;
  // Scatter takes the extent at every rank; the binding has checked sendtype everywhere.
  const MPI_Aint extent = MPIR_Coll_extent(sendtype);
  if (MPIR_Coll_rank(comm) != root)
    return receive_from_root(recvbuf, recvcount, recvtype, root, comm, MPIR_SCATTER_TAG);
  return scatter_from_root(MPIR_Coll_blocks::uniform(sendbuf, sendcount), sendtype, extent, recvbuf,
                           recvcount, recvtype, root, comm, MPIR_SCATTER_TAG);
}

int MPIR_Intra_scatterv(void *sendbuf, int *sendcounts, int *displs, MPIR_Datatype *sendtype,
                        void *recvbuf, int recvcount, MPIR_Datatype *recvtype, int root,
                        MPIR_Communicator *comm) {
  if (const int code = MPIR_Coll_check_root(comm, root, "MPI_SCATTERV")) return code;
  // Away from the root the binding passes a null sendtype, so the extent is taken only past this
  // return.
  if (MPIR_Coll_rank(comm) != root)
    return receive_from_root(recvbuf, recvcount, recvtype, root, comm, MPIR_SCATTERV_TAG);
  return scatter_from_root(MPIR_Coll_blocks::displaced(sendbuf, sendcounts, displs), sendtype,
                           MPIR_Coll_extent(sendtype), recvbuf, recvcount, recvtype, root, comm,
                           MPIR_SCATTERV_TAG);
}
