/* A job one of whose ranks fails while the others wait for it.

   rank_failure HOW WHILE DIR [WHO]

   Every rank first writes its pid into DIR/pid.RANK (RANK from MPI_IPROC). Then the failing
   rank, the last one or, with WHO "first", rank 0, fails as HOW says: "exit" (exit code 3
   before MPI_Finalize), "exit0" (exit code 0 before MPI_Finalize), "noinit" (code 0 before
   MPI_Init), "signal" (killed by SIGKILL) or "abort" (MPI_Abort with code 6); the others
   meanwhile sit in "finalize", "barrier" or "compute" (a loop that never ends). The last rank
   fails once the others are in place; rank 0 at once, while they make their first connections
   through it. */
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
  if (argc != 4 && argc != 5) return 91;
  const char *how = argv[1], *what = argv[2];
  const char *iproc = getenv("MPI_IPROC"), *nproc = getenv("MPI_NPROC");
  if (iproc == NULL || nproc == NULL) return 91;
  const int first = argc == 5 && strcmp(argv[4], "first") == 0;
  const int failing = first ? 0 : atoi(nproc) - 1;
  write_pid(argv[3], atoi(iproc));
  if (atoi(iproc) == failing && strcmp(how, "noinit") == 0) return 0;

  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == failing) {
    if (!first) usleep(200000); /* the others are in place by now */
    if (strcmp(how, "exit") == 0) exit(3);
    if (strcmp(how, "exit0") == 0) exit(0);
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
