/* A job whose last rank fails while the others wait for it.

   rank_failure HOW WHILE DIR

   Every rank writes its pid into DIR/pid.RANK once MPI_Init has returned. Then the last rank
   fails as HOW says: "exit" (exit code 3 before MPI_Finalize), "signal" (killed by SIGKILL) or
   "abort" (MPI_Abort with code 6); the others meanwhile sit in "finalize", "barrier" or
   "compute" (a loop that never ends). */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mpi.h"

static void write_pid(const char *dir, int rank) {
  char path[4096];
  snprintf(path, sizeof path, "%s/pid.%d", dir, rank);
  FILE *file = fopen(path, "w");
  if (file == NULL) exit(90);
  fprintf(file, "%ld\n", (long)getpid());
  fclose(file);
}

int main(int argc, char **argv) {
  if (argc != 4) return 91;
  const char *how = argv[1], *what = argv[2];
  MPI_Init(&argc, &argv);
  int rank = 0, size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  write_pid(argv[3], rank);

  if (rank == size - 1) {
    usleep(200000); /* the others are in place by now */
    if (strcmp(how, "exit") == 0) exit(3);
    if (strcmp(how, "signal") == 0) kill(getpid(), SIGKILL);
    if (strcmp(how, "abort") == 0) MPI_Abort(MPI_COMM_WORLD, 6);
    return 92;
  }
  if (strcmp(what, "barrier") == 0) {
    MPI_Barrier(MPI_COMM_WORLD);
  } else if (strcmp(what, "compute") == 0) {
    volatile unsigned long sum = 0;
    for (;;) sum += 1;
  } else if (strcmp(what, "finalize") != 0) {
    return 93;
  }
  MPI_Finalize();
  return 0;
}
