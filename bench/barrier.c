/* Barrier latency. VALUE is rank 0's time per MPI_Barrier over MPI_COMM_WORLD in
   microseconds, averaged over back-to-back barriers. One row, size 0.

   Check: before timing, each rank in turn arrives 20 ms late; a barrier that lets any other
   rank through more than 5 ms before the late one arrives fails the run. */
#include "bench.h"

enum { kWarmUp = 200 };

static const double kLateSeconds = 0.020;
static const double kLeastWaitSeconds = 0.015;

static void check_barrier_waits(const BenchContext *ctx) {
  for (int late = 0; late < ctx->size; ++late) {
    BENCH_CALL(ctx, MPI_Barrier(MPI_COMM_WORLD));
    double start = MPI_Wtime();
    if (ctx->rank == late) {
      while (MPI_Wtime() - start < kLateSeconds) {
      }
    }
    BENCH_CALL(ctx, MPI_Barrier(MPI_COMM_WORLD));
    double waited = MPI_Wtime() - start;
    if (ctx->rank != late && waited < kLeastWaitSeconds) {
      bench_fail(ctx, "barrier returned after %.3f ms, rank %d arrived %.0f ms late", waited * 1e3,
                 late, kLateSeconds * 1e3);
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
