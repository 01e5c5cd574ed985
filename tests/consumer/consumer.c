/* A program of one's own: every rank adds its rank into a sum on rank 0 and says what it got. */
#include <stdio.h>

#include <mpi.h>

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 0, sum = -1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Reduce(&rank, &sum, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
  printf("R%d of %d MPI %d.%d\n", rank, size, MPI_VERSION, MPI_SUBVERSION);
  if (rank == 0) printf("R0 sum %d\n", sum);
  MPI_Finalize();
  return 0;
}
