// The per-communicator table of collective algorithms and the two static tables that
// communicators are bound to.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;
struct MPIR_Datatype;

// Fourteen routine slots, then the number of holders. Datatypes arrive as records, the
// communicator as the caller's record; buffers, counts, displacements and root as the user
// gave them.
struct MPIR_Coll_table {
  int (*barrier)(MPIR_Communicator *comm);
  int (*bcast)(void *buffer, int count, MPIR_Datatype *datatype, int root, MPIR_Communicator *comm);
  int (*gather)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf, int recvcount,
                MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm);
  int (*gatherv)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                 int *recvcounts, int *displs, MPIR_Datatype *recvtype, int root,
                 MPIR_Communicator *comm);
  int (*scatter)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                 int recvcount, MPIR_Datatype *recvtype, int root, MPIR_Communicator *comm);
  int (*scatterv)(void *sendbuf, int *sendcounts, int *displs, MPIR_Datatype *sendtype,
                  void *recvbuf, int recvcount, MPIR_Datatype *recvtype, int root,
                  MPIR_Communicator *comm);
  int (*allgather)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                   int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm);
  int (*allgatherv)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                    int *recvcounts, int *displs, MPIR_Datatype *recvtype, MPIR_Communicator *comm);
  int (*alltoall)(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                  int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm);
  int (*alltoallv)(void *sendbuf, int *sendcounts, int *sdispls, MPIR_Datatype *sendtype,
                   void *recvbuf, int *recvcounts, int *rdispls, MPIR_Datatype *recvtype,
                   MPIR_Communicator *comm);
  int (*reduce)(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                int root, MPIR_Communicator *comm);
  int (*allreduce)(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                   MPIR_Communicator *comm);
  int (*reduce_scatter)(void *sendbuf, void *recvbuf, int *recvcounts, MPIR_Datatype *datatype,
                        MPI_Op op, MPIR_Communicator *comm);
  int (*scan)(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
              MPIR_Communicator *comm);
  int ref_count;
};

// Static, with one count from load on, so that releasing communicators never frees them. The
// intra table holds the algorithms (src/mpi/coll), the inter table entries that refuse.
extern MPIR_Coll_table MPIR_Coll_intra_table;
extern MPIR_Coll_table MPIR_Coll_inter_table;

// Binds the record to the intra table (type MPIR_INTRA) or the inter table, taking one count;
// a table the record was bound to before is released first.
void MPIR_Comm_bind_coll_table(MPIR_Communicator *comm, int type);
// Gives back the record's count on its table and clears the record's slot.
void MPIR_Comm_release_coll_table(MPIR_Communicator *comm);
