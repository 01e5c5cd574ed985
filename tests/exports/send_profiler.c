/* A profiling tool as it is written for the PMPI_ builds: it defines every MPI_ routine the
 * program calls, each over its PMPI_ routine, and counts the sends. */
#include <stdio.h>

#include "mpi.h"

static int sends;

int MPI_Init(int *argc, char ***argv) { return PMPI_Init(argc, argv); }

int MPI_Comm_rank(MPI_Comm comm, int *rank) { return PMPI_Comm_rank(comm, rank); }

int MPI_Irecv(void *buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
              MPI_Request *request) {
  return PMPI_Irecv(buf, count, type, source, tag, comm, request);
}

int MPI_Send(void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  ++sends;
  return PMPI_Send(buf, count, type, dest, tag, comm);
}

int MPI_Wait(MPI_Request *request, MPI_Status *status) { return PMPI_Wait(request, status); }

int MPI_Finalize(void) {
  printf("profiler: %d send\n", sends);
  return PMPI_Finalize();
}
