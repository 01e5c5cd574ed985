/* MPI_Barrier really orders the processes: no rank leaves a barrier before the last one has
   entered it. Each rank appends "enter" before and "leave" after every barrier to one log
   (O_APPEND, so the log's order is the order of the writes); in each round another rank is
   late, sleeping before it enters. After the rounds rank 0 reads the log back: within every
   round, every enter must come before every leave. The log lies in the job's state directory
   (TARVO_ROOT) under the job's id. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "check.h"

int g_rank;

enum { kMinRounds = 3, kLateMs = 30, kMaxRanks = 64 };

static int log_fd = -1;

static void note(int round, const char *what) {
  char line[64];
  const int n = snprintf(line, sizeof line, "%d %s %d\n", round, what, g_rank);
  CHECK(write(log_fd, line, (size_t)n) == n, "cannot write the log");
}

static void sleep_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* Rank 0, after the rounds: every round saw all enters before its first leave. */
static void verify(const char *path, int size, int rounds) {
  FILE *log = fopen(path, "r");
  CHECK(log != NULL, "cannot read %s", path);
  int entered[kMaxRanks] = {0}, left[kMaxRanks] = {0};
  char what[16];
  int round, rank;
  while (fscanf(log, "%d %15s %d", &round, what, &rank) == 3) {
    CHECK(round >= 0 && round < rounds, "a line of round %d", round);
    if (strcmp(what, "enter") == 0) {
      ++entered[round];
    } else {
      CHECK(entered[round] == size, "round %d: rank %d left after %d of %d ranks had entered",
            round, rank, entered[round], size);
      ++left[round];
    }
  }
  fclose(log);
  for (int r = 0; r < rounds; ++r)
    CHECK(entered[r] == size && left[r] == size, "round %d: %d entered, %d left", r, entered[r],
          left[r]);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  int size;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CHECK(size <= kMaxRanks, "at most %d ranks", kMaxRanks);
  const char *dir = getenv("TARVO_ROOT"), *job = getenv("MPI_JOBID");
  CHECK(dir != NULL && job != NULL, "TARVO_ROOT and MPI_JOBID must be set");
  char path[4096];
  snprintf(path, sizeof path, "%s/barrier.%s", dir, job);
  log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  CHECK(log_fd >= 0, "cannot open %s", path);

  const int rounds = size < kMinRounds ? kMinRounds : size;
  for (int round = 0; round < rounds; ++round) {
    if (g_rank == round % size) sleep_ms(kLateMs);
    note(round, "enter");
    MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
    note(round, "leave");
  }
  close(log_fd);
  /* Every leave of the last round is written before anyone passes this one. */
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  if (g_rank == 0) {
    verify(path, size, rounds);
    remove(path);
  }
  MPI_Finalize();
  return 0;
}
