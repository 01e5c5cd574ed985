// Barrier: recursive doubling over the largest power of two N2 not above the size; each rank
// at N2 or above first reports to rank - N2 and is released by it at the end. Every message
// is empty. The first failing message ends the barrier with its code.
#include "mpi/coll/intra.h"

int MPIR_Intra_barrier(MPIR_Communicator *comm) {
  const int size = MPIR_Coll_size(comm);
  if (size <= 1) return MPI_SUCCESS;
  const int rank = MPIR_Coll_rank(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  int n2;
  MPIR_Comm_pow2_floor(comm->coll_comm, &n2);
  const int surfeit = size - n2;
  MPI_Status status;
  const auto exchange = [&](int partner) {
    return MPI_Sendrecv(nullptr, 0, MPI_INT, partner, MPIR_BARRIER_TAG, nullptr, 0, MPI_INT,
                        partner, MPIR_BARRIER_TAG, hidden, &status);
  };

  if (rank >= n2) return exchange(rank - n2);
  if (rank < surfeit) {
    if (const int code =
            MPI_Recv(nullptr, 0, MPI_INT, rank + n2, MPIR_BARRIER_TAG, hidden, &status))
      return code;
  }
  for (int mask = 1; mask < n2; mask <<= 1)
    if (const int code = exchange(rank ^ mask)) return code;
  if (rank < surfeit) return MPI_Send(nullptr, 0, MPI_INT, rank + n2, MPIR_BARRIER_TAG, hidden);
  return MPI_SUCCESS;
}
