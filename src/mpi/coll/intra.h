// The intracommunicator algorithms behind the slots of MPIR_Coll_intra_table, and what they
// share. Every algorithm moves its data with the public point-to-point routines on the
// communicator's hidden collective communicator, under a tag of its own, so that collective
// traffic never matches a user's message. The binding has checked the arguments; it reports
// whatever code an algorithm returns.
#pragma once

#include <cstdint>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/group/group.h"

struct MPIR_Datatype;

// Tags on the hidden communicator.
enum MPIR_Coll_tag : int {
  MPIR_BARRIER_TAG = 1,
  MPIR_BCAST_TAG = 2,
  MPIR_GATHER_TAG = 3,
  MPIR_GATHERV_TAG = 4,
  MPIR_SCATTER_TAG = 5,
  MPIR_SCATTERV_TAG = 6,
  MPIR_ALLGATHER_TAG = 7,
  MPIR_ALLGATHERV_TAG = 8,
  MPIR_ALLTOALL_TAG = 9,
  MPIR_ALLTOALLV_TAG = 10,
  MPIR_REDUCE_TAG = 11,
  MPIR_SCAN_TAG = 20,
};

int MPIR_Intra_barrier(MPIR_Communicator *comm);
int MPIR_Intra_bcast(void *buffer, int count, MPIR_Datatype *datatype, int root,
                     MPIR_Communicator *comm);
int MPIR_Intra_gather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                      int recvcount, MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm);
int MPIR_Intra_gatherv(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                       int *recvcounts, int *displs, MPIR_Datatype *recvtype, int root,
                       MPIR_Communicator *comm);
int MPIR_Intra_scatter(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                       int recvcount, MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm);
int MPIR_Intra_scatterv(void *sendbuf, int *sendcounts, int *displs, MPIR_Datatype *sendtype,
                        void *recvbuf, int recvcount, MPIR_Datatype *recvtype, int root,
                        MPIR_Communicator *comm);
int MPIR_Intra_allgather(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                         int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm);
int MPIR_Intra_allgatherv(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                          int *recvcounts, int *displs, MPIR_Datatype *recvtype,
                          MPIR_Communicator *comm);
int MPIR_Intra_alltoall(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                        int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm);
int MPIR_Intra_alltoallv(void *sendbuf, int *sendcounts, int *sdispls, MPIR_Datatype *sendtype,
                         void *recvbuf, int *recvcounts, int *rdispls, MPIR_Datatype *recvtype,
                         MPIR_Communicator *comm);
int MPIR_Intra_reduce(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                      int root, MPIR_Communicator *comm);
int MPIR_Intra_allreduce(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype,
                         MPI_Op op, MPIR_Communicator *comm);
int MPIR_Intra_reduce_scatter(void *sendbuf, void *recvbuf, int *recvcounts,
                              MPIR_Datatype *datatype, MPI_Op op, MPIR_Communicator *comm);
int MPIR_Intra_scan(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                    MPIR_Communicator *comm);

// What the algorithms read of the caller's communicator.
inline int MPIR_Coll_size(const MPIR_Communicator *comm) { return comm->local_group->np; }
inline int MPIR_Coll_rank(const MPIR_Communicator *comm) { return comm->local_rank; }
inline MPI_Comm MPIR_Coll_hidden(const MPIR_Communicator *comm) { return comm->coll_comm->handle; }

// The extent of a datatype record, as MPI_Type_extent gives it.
MPI_Aint MPIR_Coll_extent(const MPIR_Datatype *type);

// The root check of the rooted operations: 0, or the code raised on comm under the routine
// (class MPI_ERR_ROOT, "Invalid root %d > %d" at or above the size, "Invalid root %d" below 0).
int MPIR_Coll_check_root(MPIR_Communicator *comm, int root, const char *routine);

// Block i of a buffer: count elements at i x count x extent, or counts[i] elements at
// displs[i] x extent, the offsets computed in 64 bits.
class MPIR_Coll_blocks {
 public:
  static MPIR_Coll_blocks uniform(void *buffer, int count) {
    return {buffer, count, nullptr, nullptr};
  }
  static MPIR_Coll_blocks displaced(void *buffer, const int *counts, const int *displs) {
    return {buffer, 0, counts, displs};
  }
  void *at(int i, MPI_Aint extent) const {
    const MPI_Aint elements = displs_ != nullptr ? MPI_Aint{displs_[i]} : MPI_Aint{i} * count_;
    // As integers: a null buffer (MPI_BOTTOM) with absolute displacements is allowed.
    return reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(buffer_) +
                                    static_cast<std::uintptr_t>(elements * extent));
  }
  int count(int i) const { return counts_ != nullptr ? counts_[i] : count_; }

 private:
  MPIR_Coll_blocks(void *buffer, int count, const int *counts, const int *displs)
      : buffer_(buffer), count_(count), counts_(counts), displs_(displs) {}

  void *buffer_;
  int count_;
  const int *counts_;
  const int *displs_;
};
