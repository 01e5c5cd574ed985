/* Barrier latency. VALUE is rank 0's time per MPI_Barrier over MPI_COMM_WORLD in
   microseconds, averaged over back-to-back barriers. One row, size 0.

   Check: before timing, each rank in turn arrives 20 ms late; no rank may leave that barrier
   before the late one entered it. The ranks share this host's monotonic clock, so the late
   rank's time of entry, broadcast afterwards, is compared with every rank's time of exit:
   ranks leaving an earlier barrier at different moments cannot make a correct barrier fail. */
#define _POSIX_C_SOURCE 200809L
#include <time.h>

#include "bench.h"

enum { kWarmUp = 200 };

static const double kLateSeconds = 0.020;

static double host_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void check_barrier_waits(const BenchContext *ctx) {
  for (int late = 0; late < ctx->size; ++late) {
    BENCH_CALL(ctx, MPI_Barrier(MPI_COMM_WORLD));
    double entered = 0;
    if (ctx->rank == late) {
      double start = host_seconds();
      while (host_seconds() - start < kLateSeconds) {
      }
      entered = host_seconds();
    }
    BENCH_CALL(ctx, MPI_Barrier(MPI_COMM_WORLD));
    double left = host_seconds();
    BENCH_CALL(ctx, MPI_Bcast(&entered, 1, MPI_DOUBLE, late, MPI_COMM_WORLD));
    if (left < entered) {
      bench_fail(ctx, "barrier returned %.3f ms before rank %d entered it", (entered - left) * 1e3,
                 late);
    }
  }
}

static double barriers(const BenchContext *ctx, long count) {
  double start = MPI_Wtime();
  for (long i = 0; i < count; ++i) BENCH_CALL(ctx, MPI_Barrier(MPI_COMM_WORLD));
  return MPI_Wtime() - start;
}

int main(int argc, char **argv) {
  BenchContext ctx;
  bench_init(&ctx, &argc, &argv, 2);
  bench_table_head(&ctx, "barrier latency", "usec", "usec_per_barrier");
  check_barrier_waits(&ctx);

  double seconds = barriers(&ctx, kWarmUp);
  long iterations = bench_iterations(&ctx, seconds / kWarmUp, 100, 10 * 1000 * 1000);
  BENCH_CALL(&ctx, MPI_Barrier(MPI_COMM_WORLD));
  seconds = barriers(&ctx, iterations);
  bench_table_row(&ctx, 0, iterations, seconds / (double)iterations * 1e6);
  MPI_Finalize();
  return 0;
}
