/* Ping-pong latency. Rank 0 sends n bytes to rank 1, which sends what it received straight
   back; VALUE is half the round trip in microseconds, averaged over the timed round trips.
   Sizes 0 and the powers of two up to 1 MiB.

   Check: every message carries its own tag and stamp; rank 1 echoes the tag it received, and
   rank 0 checks tag, source and stamp of each reply; after the timed round trips both ranks
   check the whole body of the last message they received. */
#include <string.h>

#include "bench.h"

enum { kMaxBytes = 1 << 20, kTagCycle = 1000, kSettleRoundTrips = 2000 };

/* Runs count round trips starting with message number first; returns rank 0's seconds. */
static double round_trips(const BenchContext *ctx, unsigned char *out, unsigned char *in, size_t n,
                          long first, long count) {
  int bytes = (int)n;
  MPI_Status status;
  double start = MPI_Wtime();
  for (long m = first; m < first + count; ++m) {
    if (ctx->rank == 0) {
      int tag = (int)(m % kTagCycle);
      if (n > 0) out[0] = bench_stamp(m);
      BENCH_CALL(ctx, MPI_Send(out, bytes, MPI_BYTE, 1, tag, MPI_COMM_WORLD));
      BENCH_CALL(ctx, MPI_Recv(in, bytes, MPI_BYTE, 1, MPI_ANY_TAG, MPI_COMM_WORLD, &status));
      if (status.MPI_TAG != tag || status.MPI_SOURCE != 1 || (n > 0 && in[0] != out[0])) {
        bench_fail(ctx, "reply %ld of %zu bytes: tag %d source %d stamp %u, expected %d 1 %u", m, n,
                   status.MPI_TAG, status.MPI_SOURCE, n > 0 ? (unsigned)in[0] : 0u, tag,
                   n > 0 ? (unsigned)out[0] : 0u);
      }
    } else if (ctx->rank == 1) {
      BENCH_CALL(ctx, MPI_Recv(in, bytes, MPI_BYTE, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &status));
      BENCH_CALL(ctx, MPI_Send(in, bytes, MPI_BYTE, 0, status.MPI_TAG, MPI_COMM_WORLD));
    }
  }
  return MPI_Wtime() - start;
}

int main(int argc, char **argv) {
  BenchContext ctx;
  bench_init(&ctx, &argc, &argv, 2);
  size_t max_bytes = bench_max_bytes(&ctx, kMaxBytes);
  unsigned char *out = bench_alloc(&ctx, max_bytes);
  unsigned char *in = bench_alloc(&ctx, max_bytes);

  bench_table_head(&ctx, "ping-pong latency, half round trip", "usec", "usec_per_message");
  /* Connections, caches and clocks settle before the first row. */
  long message = kSettleRoundTrips;
  round_trips(&ctx, out, in, 0, 0, kSettleRoundTrips);
  for (size_t n = 0; n <= max_bytes; n = n ? n * 2 : 1) {
    bench_fill(out, n);
    long warm_up = n <= 64 * 1024 ? 200 : 20;
    double seconds = round_trips(&ctx, out, in, n, message, warm_up);
    message += warm_up;
    long iterations = bench_iterations(&ctx, seconds / warm_up, 20, 10 * 1000 * 1000);

    memset(in, 0, n);
    seconds = round_trips(&ctx, out, in, n, message, iterations);
    message += iterations;
    if (ctx.rank <= 1) bench_verify(&ctx, in, n, ctx.rank == 0 ? "last reply" : "last message");
    bench_confirm(&ctx, 1);
    bench_table_row(&ctx, n, iterations, seconds / (double)iterations / 2 * 1e6);
  }
  MPI_Finalize();
  return 0;
}
