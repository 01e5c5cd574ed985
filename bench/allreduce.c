/* All-reduce latency. Every rank contributes n bytes of doubles to an MPI_SUM over
   MPI_COMM_WORLD; VALUE is the time per MPI_Allreduce in microseconds, averaged over
   back-to-back calls, the slowest rank's figure. Sizes: 8 B, 64 B, 1 KiB, 16 KiB, 128 KiB
   and 1 MiB.

   Check: element i of rank r is (r + 1) * (i % 97 + 1), so every sum is an exact integer;
   element 0 changes with every call and is checked after each, the whole result after the
   last, on every rank. */
#include <string.h>

#include "bench.h"

enum { kMaxBytes = 1 << 20, kStampCycle = 1000 };

static const size_t kSizes[] = {8, 64, 1024, 16 * 1024, 128 * 1024, 1024 * 1024};

typedef struct Buffers {
  double *in;
  double *out;
  int count;
} Buffers;

static double contribution(int rank, long i) { return (double)(rank + 1) * (double)(i % 97 + 1); }

/* The sum over ranks of (r + 1) * factor. */
static double sum_over_ranks(int size, double factor) {
  return factor * (double)size * (double)(size + 1) / 2;
}

static double allreduces(const BenchContext *ctx, Buffers *b, long first, long count) {
  double start = MPI_Wtime();
  for (long call = first; call < first + count; ++call) {
    double stamp = (double)(call % kStampCycle + 1);
    b->in[0] = (double)(ctx->rank + 1) * stamp;
    BENCH_CALL(ctx, MPI_Allreduce(b->in, b->out, b->count, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD));
    double expected = sum_over_ranks(ctx->size, stamp);
    if (b->out[0] != expected) {
      bench_fail(ctx, "call %ld, %d doubles: element 0 is %g, expected %g", call, b->count,
                 b->out[0], expected);
    }
  }
  return MPI_Wtime() - start;
}

static void verify_sums(const BenchContext *ctx, const Buffers *b) {
  for (long i = 1; i < b->count; ++i) {
    double expected = sum_over_ranks(ctx->size, (double)(i % 97 + 1));
    if (b->out[i] != expected) {
      bench_fail(ctx, "%d doubles: element %ld is %g, expected %g", b->count, i, b->out[i],
                 expected);
    }
  }
}

int main(int argc, char **argv) {
  BenchContext ctx;
  bench_init(&ctx, &argc, &argv, 2);
  size_t max_bytes = bench_max_bytes(&ctx, kMaxBytes);
  Buffers b = {bench_alloc(&ctx, max_bytes), bench_alloc(&ctx, max_bytes), 0};

  bench_table_head(&ctx, "all-reduce latency, MPI_SUM of doubles", "usec", "usec_per_allreduce");
  long call = 0;
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0] && kSizes[s] <= max_bytes; ++s) {
    size_t n = kSizes[s];
    b.count = (int)(n / sizeof(double));
    for (long i = 0; i < b.count; ++i) b.in[i] = contribution(ctx.rank, i);
    long warm_up = n < 256 * 1024 ? 100 : 10;
    double seconds = allreduces(&ctx, &b, call, warm_up);
    call += warm_up;
    long iterations = bench_iterations(&ctx, seconds / warm_up, 10, 10 * 1000 * 1000);

    memset(b.out, 0, n);
    BENCH_CALL(&ctx, MPI_Barrier(MPI_COMM_WORLD));
    seconds = allreduces(&ctx, &b, call, iterations);
    call += iterations;
    verify_sums(&ctx, &b);
    double slowest = 0;
    BENCH_CALL(&ctx, MPI_Allreduce(&seconds, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD));
    bench_table_row(&ctx, n, iterations, slowest / (double)iterations * 1e6);
  }
  MPI_Finalize();
  return 0;
}
