/*
 * Runs a caller-described benchmark over doubling message sizes: an untimed settling run, then for
 * each size a warm-up whose time sets the length of the measured run. The running message number
 * moves on after each run, because it gives the stamps.
 */
#include "sweep.h"

#include <string.h>

int bench_sweep(int *argc, char ***argv, const BenchSweep *sweep) {
  BenchContext ctx;
  bench_init(&ctx, argc, argv, 2);
  size_t max_bytes = bench_max_bytes(&ctx, sweep->max_bytes);
  unsigned char *out = bench_alloc(&ctx, max_bytes);
  unsigned char *in = bench_alloc(&ctx, max_bytes);

  bench_table_head(&ctx, sweep->title, sweep->unit, sweep->value_column);
  long message = 0;
  bench_fill(out, sweep->first_bytes);
  sweep->run(&ctx, out, in, sweep->first_bytes, message, sweep->settle_iterations);
  message += sweep->settle_iterations * sweep->messages_per_iteration(sweep->first_bytes);

  /* Doubling 0 would never end the loop, so a sweep from 0 goes 0, 1, 2, 4 and on. */
  for (size_t n = sweep->first_bytes; n <= max_bytes; n = n ? n * 2 : 1) {
    long per_iteration = sweep->messages_per_iteration(n);
    bench_fill(out, n);
    long warm_up = n < 64 * 1024 ? sweep->warm_up_small : sweep->warm_up_large;
    double seconds = sweep->run(&ctx, out, in, n, message, warm_up);
    message += warm_up * per_iteration;
    long iterations = bench_iterations(&ctx, seconds / (double)warm_up, sweep->min_iterations,
                                       sweep->max_iterations);

    /* Without this, bytes left by the warm-up could pass for the measured run's last message. */
    memset(in, 0, n);
    seconds = sweep->run(&ctx, out, in, n, message, iterations);
    message += iterations * per_iteration;
    if (ctx.rank == 1 || (ctx.rank == 0 && sweep->rank0_receives)) {
      bench_verify(&ctx, in, n, ctx.rank == 0 ? "last reply" : "last message");
    }
    bench_confirm(&ctx, 1);
    long messages = iterations * per_iteration;
    bench_table_row(&ctx, n, messages, sweep->value(n, messages, seconds));
  }
  MPI_Finalize();
  return 0;
}
