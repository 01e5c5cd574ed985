/* The sweep over message sizes that the two-rank programs share: for each size a warm-up
   that also times one iteration, the agreed iteration count, the timed iterations, the check
   of the last message received and the table row. */
#ifndef BENCH_SWEEP_H
#define BENCH_SWEEP_H

#include "bench.h"

typedef struct BenchSweep {
  const char *title;
  const char *unit;
  const char *value_column;
  /* Sizes: first_bytes (0 or 1), then the powers of two up to max_bytes (or -m). */
  size_t first_bytes;
  size_t max_bytes;
  /* Iterations at first_bytes before the first row, so that connections are open. */
  long settle_iterations;
  /* Warm-up iterations below and from 64 KiB; the iteration count's bounds. */
  long warm_up_small;
  long warm_up_large;
  long min_iterations;
  long max_iterations;
  /* Messages of n bytes one iteration sends from rank 0; the ITERATIONS column counts them. */
  long (*messages_per_iteration)(size_t n);
  /* Runs count iterations of n bytes, numbering messages from first; the message numbers
     give the stamps. Returns rank 0's seconds. */
  double (*run)(const BenchContext *ctx, unsigned char *out, unsigned char *in, size_t n,
                long first, long count);
  /* VALUE of a row from the messages sent and the seconds they took. */
  double (*value)(size_t n, long messages, double seconds);
  /* Whether rank 0 receives the pattern too (replies); rank 1 always does. */
  int rank0_receives;
} BenchSweep;

/* Runs the whole program: start-up on 2 or more ranks (ranks above 1 stay idle), the sweep,
   MPI_Finalize. Returns main's exit code. */
int bench_sweep(int *argc, char ***argv, const BenchSweep *sweep);

#endif /* BENCH_SWEEP_H */
