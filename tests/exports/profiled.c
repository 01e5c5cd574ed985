/* A program of one rank that sends itself a message: the program a profiling tool wraps. */
#include <stdio.h>

#include "mpi.h"

int main(int argc, char **argv) {
  int rank = -1, in = 0, out = 7;
  MPI_Request request;
  MPI_Status status;
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Irecv(&in, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request);
  MPI_Send(&out, 1, MPI_INT, 0, 1, MPI_COMM_WORLD);
  MPI_Wait(&request, &status);
  printf("R%d received %d\n", rank, in);
  MPI_Finalize();
  return 0;
}
