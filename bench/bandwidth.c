/* Streaming bandwidth. Rank 0 sends a window of messages of n bytes back to back with
   MPI_Send; rank 1 receives them with MPI_Recv and answers each window with a 4-byte
   acknowledgement. VALUE is the payload moved per second in MB/s (10^6 bytes), from the
   first send to the last acknowledgement. Sizes: the powers of two from 1 byte to 4 MiB.

   Check: rank 1 checks the source, tag and stamp of every message and the whole body of the
   last one; rank 0 checks every acknowledgement. */
#include "sweep.h"

enum {
  /* A window holds up to 64 messages, and no more than 16 MiB once messages are large. */
  kMaxWindow = 64,
  kWindowBytes = 16 << 20,
  kDataTag = 1
};

static long window_for(size_t n) {
  long window = (long)(kWindowBytes / n);
  if (window > kMaxWindow) window = kMaxWindow;
  return window < 1 ? 1 : window;
}

/* Streams count windows, starting with message number first; returns rank 0's seconds. */
static double stream(const BenchContext *ctx, unsigned char *out, unsigned char *in, size_t n,
                     long first, long count) {
  int bytes = (int)n;
  long window = window_for(n);
  MPI_Status status;
  long m = first;
  double start = MPI_Wtime();
  for (long w = 0; w < count; ++w) {
    int ack = (int)(w & 0x7fffffff);
    if (ctx->rank == 0) {
      for (long k = 0; k < window; ++k, ++m) {
        out[0] = bench_stamp(m);
        BENCH_CALL(ctx, MPI_Send(out, bytes, MPI_BYTE, 1, kDataTag, MPI_COMM_WORLD));
      }
      int answer = -1;
      BENCH_CALL(ctx, MPI_Recv(&answer, 1, MPI_INT, 1, BENCH_TAG_ACK, MPI_COMM_WORLD, &status));
      if (answer != ack) bench_fail(ctx, "acknowledgement %d, expected %d", answer, ack);
    } else if (ctx->rank == 1) {
      for (long k = 0; k < window; ++k, ++m) {
        BENCH_CALL(ctx, MPI_Recv(in, bytes, MPI_BYTE, 0, kDataTag, MPI_COMM_WORLD, &status));
        if (status.MPI_SOURCE != 0 || status.MPI_TAG != kDataTag || in[0] != bench_stamp(m)) {
          bench_fail(ctx, "message %ld of %zu bytes: source %d tag %d stamp %u, expected 0 %d %u",
                     m, n, status.MPI_SOURCE, status.MPI_TAG, (unsigned)in[0], kDataTag,
                     (unsigned)bench_stamp(m));
        }
      }
      BENCH_CALL(ctx, MPI_Send(&ack, 1, MPI_INT, 0, BENCH_TAG_ACK, MPI_COMM_WORLD));
    }
  }
  return MPI_Wtime() - start;
}

static double megabytes_per_second(size_t n, long messages, double seconds) {
  return (double)n * (double)messages / seconds / 1e6;
}

int main(int argc, char **argv) {
  const BenchSweep sweep = {
      .title = "streaming bandwidth, MPI_Send windows",
      .unit = "MB/s",
      .value_column = "MB_per_second",
      .first_bytes = 1,
      .max_bytes = 4 << 20,
      .settle_iterations = 20,
      .warm_up_small = 10,
      .warm_up_large = 4,
      .min_iterations = 3,
      .max_iterations = 1000 * 1000,
      .messages_per_iteration = window_for,
      .run = stream,
      .value = megabytes_per_second,
      .rank0_receives = 0,
  };
  return bench_sweep(&argc, &argv, &sweep);
}
