/* The demo: a token goes once around the ring of ranks, each adding its rank; then the ranks
   integrate 4 / (1 + x^2) over [0, 1], which is pi, each over its own share of the intervals,
   and rank 0 gathers the parts with point-to-point messages and prints the result. */
#include <math.h>
#include <mpi.h>
#include <stdio.h>

enum { kIntervals = 100000000, kTokenTag = 1, kPartTag = 2 };
static const double kPi = 3.14159265358979323846;

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int next = (rank + 1) % size, previous = (rank + size - 1) % size;
  MPI_Status status;
  const double start = MPI_Wtime();

  /* Rank 0 starts the token and gets it back from the last rank. */
  int token = 0;
  if (rank == 0) {
    MPI_Send(&token, 1, MPI_INT, next, kTokenTag, MPI_COMM_WORLD);
    MPI_Recv(&token, 1, MPI_INT, previous, kTokenTag, MPI_COMM_WORLD, &status);
  } else {
    MPI_Recv(&token, 1, MPI_INT, previous, kTokenTag, MPI_COMM_WORLD, &status);
    token += rank;
    MPI_Send(&token, 1, MPI_INT, next, kTokenTag, MPI_COMM_WORLD);
  }
  const double ring_time = MPI_Wtime() - start;

  /* The midpoint rule; rank r takes the intervals r, r + size, r + 2 size, ... */
  const double width = 1.0 / kIntervals;
  double part = 0.0;
  for (long i = rank; i < kIntervals; i += size) {
    const double x = width * ((double)i + 0.5);
    part += 4.0 / (1.0 + x * x);
  }
  part *= width;

  int failed = 0;
  if (rank == 0) {
    double pi = part;
    for (int source = 1; source < size; ++source) {
      double other = 0.0;
      MPI_Recv(&other, 1, MPI_DOUBLE, source, kPartTag, MPI_COMM_WORLD, &status);
      pi += other;
    }
    const double elapsed = MPI_Wtime() - start;
    const int expected = size * (size - 1) / 2;
    failed = token != expected;
    printf("TARVO demo on %d ranks\n", size);
    printf("token around the ring: %d (expected %d), %.1f us\n", token, expected, ring_time * 1e6);
    printf("pi is approximately %.16f, error %.1e\n", pi, fabs(pi - kPi));
    printf("%d intervals in %.3f s\n", kIntervals, elapsed);
  } else {
    MPI_Send(&part, 1, MPI_DOUBLE, 0, kPartTag, MPI_COMM_WORLD);
  }
  MPI_Finalize();
  return failed;
}
