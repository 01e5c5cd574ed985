/* Large collectives: MPI_Reduce (to rank 0), MPI_Allreduce, MPI_Bcast (from rank 0) and
   MPI_Alltoall, each over the sizes 1 KiB, 16 KiB, 128 KiB, 512 KiB, 1 MiB and 4 MiB.
   Option "-c NAME" (reduce, allreduce, bcast, alltoall; default reduce) picks the routine.
   SIZE is the bytes each rank contributes (reduce, allreduce), the root sends (bcast), or
   one rank sends to each other (alltoall); VALUE is the time per call in microseconds over
   back-to-back calls, the slowest rank's figure.

   Checks: the reductions sum doubles whose element i of rank r is (r + 1) * (i % 97 + 1),
   so every sum is exact; element 0 carries a stamp that changes with every call. The
   broadcast and all-to-all carry the stamp in element 0 of every block and the rank pattern
   in the rest. The stamp is checked after every call, the whole result after the last. */
#include <stdio.h>
#include <string.h>

#include "bench.h"

enum { kMaxBytes = 4 << 20, kStampCycle = 1000 };

static const size_t kSizes[] = {1024, 16 * 1024, 128 * 1024, 512 * 1024, 1 << 20, 4 << 20};

typedef enum { REDUCE, ALLREDUCE, BCAST, ALLTOALL } Routine;

static const char *const kNames[] = {"reduce", "allreduce", "bcast", "alltoall"};

typedef struct Run {
  Routine routine;
  double *in;
  double *out;
  int count; /* doubles per rank's contribution, per broadcast, per all-to-all block */
} Run;

static double element(int rank, long i) { return (double)(rank + 1) * (double)(i % 97 + 1); }

static double rank_sum(int size, double factor) {
  return factor * (double)size * (double)(size + 1) / 2;
}

/* What the receiving rank's element i of block `from` must hold after a call with stamp. */
static double expected(const BenchContext *ctx, const Run *r, int from, long i, double stamp) {
  double factor = i == 0 ? stamp : (double)(i % 97 + 1);
  switch (r->routine) {
    case REDUCE:
    case ALLREDUCE:
      return rank_sum(ctx->size, factor);
    case BCAST:
      return factor;
    case ALLTOALL:
      return (double)(from + 1) * factor + (double)(ctx->rank + 1) * 1e6;
  }
  return 0;
}

static int receives(const BenchContext *ctx, const Run *r) {
  return r->routine != REDUCE || ctx->rank == 0;
}

static int blocks(const BenchContext *ctx, const Run *r) {
  return r->routine == ALLTOALL ? ctx->size : 1;
}

static void fill(const BenchContext *ctx, Run *r) {
  for (int b = 0; b < blocks(ctx, r); ++b) {
    double *block = r->in + (long)b * r->count;
    for (long i = 0; i < r->count; ++i) {
      if (r->routine == BCAST)
        block[i] = ctx->rank == 0 ? (double)(i % 97 + 1) : 0; /* only the root's data */
      else
        block[i] = element(ctx->rank, i);
      if (r->routine == ALLTOALL) block[i] += (double)(b + 1) * 1e6;
    }
  }
}

static void check(const BenchContext *ctx, const Run *r, long last_i, double stamp, long call) {
  if (!receives(ctx, r)) return;
  const double *result = r->routine == BCAST ? r->in : r->out;
  for (int b = 0; b < blocks(ctx, r); ++b) {
    for (long i = 0; i <= last_i; ++i) {
      double want = expected(ctx, r, b, i, stamp);
      double got = result[(long)b * r->count + i];
      if (got != want)
        bench_fail(ctx, "%s call %ld, %d doubles: block %d element %ld is %g, expected %g",
                   kNames[r->routine], call, r->count, b, i, got, want);
    }
  }
}

static double calls(const BenchContext *ctx, Run *r, long first, long count) {
  double start = MPI_Wtime();
  for (long call = first; call < first + count; ++call) {
    double stamp = (double)(call % kStampCycle + 1);
    for (int b = 0; b < blocks(ctx, r); ++b) {
      double *block = r->in + (long)b * r->count;
      if (r->routine == BCAST)
        block[0] = ctx->rank == 0 ? stamp : 0;
      else if (r->routine == ALLTOALL)
        block[0] = (double)(ctx->rank + 1) * stamp + (double)(b + 1) * 1e6;
      else
        block[0] = (double)(ctx->rank + 1) * stamp;
    }
    switch (r->routine) {
      case REDUCE:
        BENCH_CALL(ctx,
                   MPI_Reduce(r->in, r->out, r->count, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD));
        break;
      case ALLREDUCE:
        BENCH_CALL(ctx,
                   MPI_Allreduce(r->in, r->out, r->count, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD));
        break;
      case BCAST:
        BENCH_CALL(ctx, MPI_Bcast(r->in, r->count, MPI_DOUBLE, 0, MPI_COMM_WORLD));
        break;
      case ALLTOALL:
        BENCH_CALL(ctx, MPI_Alltoall(r->in, r->count, MPI_DOUBLE, r->out, r->count, MPI_DOUBLE,
                                     MPI_COMM_WORLD));
        break;
    }
    check(ctx, r, 0, stamp, call);
  }
  return MPI_Wtime() - start;
}

static Routine routine_option(const BenchContext *ctx, int argc, char **argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "-c") != 0) continue;
    for (int k = 0; k < (int)(sizeof kNames / sizeof kNames[0]); ++k)
      if (strcmp(argv[i + 1], kNames[k]) == 0) return (Routine)k;
    bench_fail(ctx, "unknown collective %s (reduce, allreduce, bcast, alltoall)", argv[i + 1]);
  }
  return REDUCE;
}

int main(int argc, char **argv) {
  BenchContext ctx;
  /* -c is this program's own: hidden from bench_init's option parser. */
  char *kept[64];
  int kept_count = 0;
  for (int i = 0; i < argc && kept_count < 63; ++i) {
    if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      ++i;
      continue;
    }
    kept[kept_count++] = argv[i];
  }
  kept[kept_count] = NULL;
  char **kept_argv = kept;
  bench_init(&ctx, &kept_count, &kept_argv, 2);
  Run r = {routine_option(&ctx, argc, argv), NULL, NULL, 0};
  size_t max_bytes = bench_max_bytes(&ctx, kMaxBytes);
  size_t buffer_bytes = max_bytes * (r.routine == ALLTOALL ? (size_t)ctx.size : 1);
  r.in = bench_alloc(&ctx, buffer_bytes);
  r.out = bench_alloc(&ctx, buffer_bytes);

  char title[96];
  snprintf(title, sizeof title, "MPI_%s latency, doubles", kNames[r.routine]);
  bench_table_head(&ctx, title, "usec", "usec_per_call");
  long call = 0;
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0] && kSizes[s] <= max_bytes; ++s) {
    size_t n = kSizes[s];
    r.count = (int)(n / sizeof(double));
    fill(&ctx, &r);
    long warm_up = n < 256 * 1024 ? 50 : 5;
    double seconds = calls(&ctx, &r, call, warm_up);
    call += warm_up;
    long iterations = bench_iterations(&ctx, seconds / warm_up, 5, 1000 * 1000);
    memset(r.out, 0, buffer_bytes);
    BENCH_CALL(&ctx, MPI_Barrier(MPI_COMM_WORLD));
    seconds = calls(&ctx, &r, call, iterations);
    check(&ctx, &r, r.count - 1, (double)((call + iterations - 1) % kStampCycle + 1),
          call + iterations - 1);
    call += iterations;
    double slowest = 0;
    BENCH_CALL(&ctx, MPI_Allreduce(&seconds, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD));
    bench_table_row(&ctx, n, iterations, slowest / (double)iterations * 1e6);
  }
  MPI_Finalize();
  return 0;
}
