/* Ping-pong latency. Rank 0 sends n bytes to rank 1, which sends what it received straight
   back; VALUE is half the round trip in microseconds, averaged over the timed round trips.
   Sizes 0 and the powers of two up to 1 MiB.

   Check: every message carries its own tag and stamp; rank 1 echoes the tag it received, and
   rank 0 checks tag, source and stamp of each reply; after the timed round trips both ranks
   check the whole body of the last message they received. */
#include "sweep.h"

enum { kTagCycle = 1000 };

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

static long one_message(size_t n) {
  (void)n;
  return 1;
}

static double half_round_trip_usec(size_t n, long messages, double seconds) {
  (void)n;
  return seconds / (double)messages / 2 * 1e6;
}

int main(int argc, char **argv) {
  const BenchSweep sweep = {
      .title = "ping-pong latency, half round trip",
      .unit = "usec",
      .value_column = "usec_per_message",
      .first_bytes = 0,
      .max_bytes = 1 << 20,
      .settle_iterations = 2000,
      .warm_up_small = 200,
      .warm_up_large = 20,
      .min_iterations = 20,
      .max_iterations = 10 * 1000 * 1000,
      .messages_per_iteration = one_message,
      .run = round_trips,
      .value = half_round_trip_usec,
      .rank0_receives = 1,
  };
  return bench_sweep(&argc, &argv, &sweep);
}
