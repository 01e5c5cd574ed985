/* Connecting every pair. After MPI_Init, one MPI_Barrier and then one MPI_Alltoall of one
   byte, which opens a connection between every pair of ranks at once; every byte is
   checked. Rank 0 prints one row, SIZE = the number of ranks:

     RANKS 1 CONNECT_SECONDS RSS_MAX_KB RSS_MEAN_KB FDS_MAX THREADS_MAX

   CONNECT_SECONDS is rank 0's time from before the barrier to the end of a second barrier
   after the all-to-all. RSS is each rank's peak resident set (VmHWM) after the all-to-all;
   FDS and THREADS are each rank's open descriptors and threads at that moment. Options are
   bench_init's (-t is accepted and unused). */
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include "bench.h"

/* A field of /proc/self/status in kB or as a count, or -1. */
static long status_field(const char *name) {
  FILE *file = fopen("/proc/self/status", "r");
  if (file == NULL) return -1;
  char line[256];
  long value = -1;
  const size_t length = strlen(name);
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, name, length) == 0 && line[length] == ':') {
      sscanf(line + length + 1, "%ld", &value);
      break;
    }
  }
  fclose(file);
  return value;
}

static long open_descriptors(void) {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == NULL) return -1;
  long count = -1; /* the directory's own descriptor */
  while (readdir(dir) != NULL) ++count;
  closedir(dir);
  return count - 2; /* "." and ".." */
}

int main(int argc, char **argv) {
  BenchContext ctx;
  bench_init(&ctx, &argc, &argv, 2);
  unsigned char *out = bench_alloc(&ctx, (size_t)ctx.size);
  unsigned char *in = bench_alloc(&ctx, (size_t)ctx.size);
  for (int to = 0; to < ctx.size; ++to) out[to] = (unsigned char)(ctx.rank * 31 + to * 7 + 1);
  memset(in, 0, (size_t)ctx.size);

  const double start = MPI_Wtime();
  BENCH_CALL(&ctx, MPI_Barrier(MPI_COMM_WORLD));
  BENCH_CALL(&ctx, MPI_Alltoall(out, 1, MPI_BYTE, in, 1, MPI_BYTE, MPI_COMM_WORLD));
  BENCH_CALL(&ctx, MPI_Barrier(MPI_COMM_WORLD));
  const double seconds = MPI_Wtime() - start;
  for (int from = 0; from < ctx.size; ++from) {
    if (in[from] != (unsigned char)(from * 31 + ctx.rank * 7 + 1)) {
      bench_fail(&ctx, "byte from rank %d is %d", from, in[from]);
    }
  }

  long mine[4] = {status_field("VmHWM"), status_field("VmHWM"), open_descriptors(),
                  status_field("Threads")};
  long most[4] = {0, 0, 0, 0};
  long sum = 0;
  BENCH_CALL(&ctx, MPI_Reduce(mine, most, 4, MPI_LONG, MPI_MAX, 0, MPI_COMM_WORLD));
  BENCH_CALL(&ctx, MPI_Reduce(&mine[1], &sum, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD));
  if (ctx.rank == 0) {
    printf("# connect_all: every pair connected by the first all-to-all, %d ranks\n", ctx.size);
    printf("# unit s\n");
    printf("# ranks 1 connect_s rss_max_kb rss_mean_kb fds_max threads_max\n");
    printf("%d 1 %.3f %ld %ld %ld %ld\n", ctx.size, seconds, most[0], sum / ctx.size, most[2],
           most[3]);
    fflush(stdout);
  }
  BENCH_CALL(&ctx, MPI_Finalize());
  return 0;
}
