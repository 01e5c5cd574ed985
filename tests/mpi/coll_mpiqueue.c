/* "-mpiqueue": MPI_Finalize prints every rank's receive queues, one rank after another in
   rank order. Each rank sends itself a message that it probes but never receives, so its
   unexpected queue has an entry to print, and sends its standard output to one file in the job's state
   directory (O_APPEND, so the file's order is the order of the writes). Rank 0 reads the file
   back once MPI_Finalize has returned, which is after every rank's dump: the ranks' lines must
   come in rank order, every rank's present. Run with the option -mpiqueue. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>

#include "check.h"

int g_rank;

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  int size;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CHECK(argc == 1, "MPI_Init left %d arguments: -mpiqueue missing or not taken", argc);
  const char *dir = getenv("TARVO_ROOT"), *job = getenv("MPI_JOBID");
  CHECK(dir != NULL && job != NULL, "TARVO_ROOT and MPI_JOBID must be set");
  char path[4096];
  snprintf(path, sizeof path, "%s/queues.%s", dir, job);
  int token = g_rank;
  MPI_OK(MPI_Send(&token, 1, MPI_INT, g_rank, 40 + g_rank, MPI_COMM_WORLD));
  /* The message is in the unexpected queue only once the device has taken its packet, which
     the barriers before this rank's dump need not do when other ranks' packets came first. */
  MPI_Status status;
  MPI_OK(MPI_Probe(g_rank, 40 + g_rank, MPI_COMM_WORLD, &status));
  fflush(stdout);
  CHECK(freopen(path, "a", stdout) != NULL, "cannot write %s", path);
  MPI_Finalize();
  if (g_rank != 0) return 0;

  FILE *dump = fopen(path, "r");
  if (dump == NULL) {
    fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  /* Lines start with "[rank]": the ranks never decrease, and each appears. */
  char line[512];
  int last = -1, seen = 0, failed = 0;
  while (fgets(line, sizeof line, dump) != NULL) {
    int who;
    if (sscanf(line, "[%d]", &who) != 1) continue;
    if (who < last) {
      fprintf(stderr, "rank %d's line after rank %d's: %s", who, last, line);
      failed = 1;
    }
    if (who != last) ++seen;
    last = who;
  }
  fclose(dump);
  if (seen != size) {
    fprintf(stderr, "%d ranks printed their queues, expected %d\n", seen, size);
    failed = 1;
  }
  if (!failed) remove(path);
  return failed;
}
