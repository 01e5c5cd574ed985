/* What the benchmark programs share: start-up and options, the agreed iteration count, the
   data pattern that proves a message arrived, and the result table.

   Every program prints one table on rank 0: comment lines start with '#', then one row per
   size, "SIZE ITERATIONS VALUE", whitespace-separated. The line "# unit U" names VALUE's
   unit; run.sh reads it. A failed result check prints "CHECK FAILED ..." on standard error
   and aborts the job, so a broken library shows as a failed run, never as a fast one.

   Only the MPI interface is used, so that one source builds against any MPI library. */
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

#include <stddef.h>

#include <mpi.h>

/* Tags of the benchmarks' own control messages; the measured traffic uses tags below 1000. */
enum { BENCH_TAG_ITERATIONS = 30001, BENCH_TAG_ACK = 30002, BENCH_TAG_VERDICT = 30003 };

typedef struct BenchContext {
  int rank;
  int size;
  /* Seconds of timed work aimed at per row (option -t). */
  double target_seconds;
  /* Largest message size in bytes (option -m); 0 keeps the program's own maximum. */
  size_t max_bytes;
} BenchContext;

/* MPI_Init, rank and size, and the options "-t SECONDS" and "-m BYTES". Aborts the job with
   a usage line on a bad option or when fewer than min_ranks ranks run. */
void bench_init(BenchContext *ctx, int *argc, char ***argv, int min_ranks);

/* The largest message size of a run: the -m option, else the program's own maximum. */
size_t bench_max_bytes(const BenchContext *ctx, size_t program_maximum);

/* The iteration count that fills the target time, given the seconds one iteration took in
   the warm-up, clamped to [min_iterations, max_iterations]. Rank 0's figure is sent to every
   other rank, so all ranks run the same count. Collective over MPI_COMM_WORLD. */
long bench_iterations(const BenchContext *ctx, double seconds_per_iteration, long min_iterations,
                      long max_iterations);

/* Rank 0 prints the table's head: the program's title, the unit of VALUE and the meaning of
   each column. */
void bench_table_head(const BenchContext *ctx, const char *title, const char *unit,
                      const char *value_column);
void bench_table_row(const BenchContext *ctx, size_t bytes, long iterations, double value);

/* The pattern byte at offset i of a message of n bytes; a different n gives a different
   pattern, so a message left over from another size does not pass. */
unsigned char bench_pattern(size_t n, size_t i);
void bench_fill(unsigned char *buffer, size_t n);
/* Fails the run (bench_fail) unless bytes 1 to n-1 of buffer hold the pattern of n bytes
   (byte 0 carries the stamp); what names the buffer in the message. */
void bench_verify(const BenchContext *ctx, const unsigned char *buffer, size_t n, const char *what);

/* The first byte of a message carries a stamp that changes with every message, so a receive
   that completes without new data is caught. The pattern covers the other bytes. */
unsigned char bench_stamp(long message);

/* Called by rank 0 and by checker after checker's own checks passed: rank 0 returns once
   checker has confirmed, so that it prints a row only for data checked on both sides. */
void bench_confirm(const BenchContext *ctx, int checker);

/* Prints "CHECK FAILED <rank>: <message>" on standard error and aborts the job. */
void bench_fail(const BenchContext *ctx, const char *format, ...)
    __attribute__((format(printf, 2, 3), noreturn));

/* Fails the run unless an MPI call returned MPI_SUCCESS (the default handler aborts first;
   this catches a library that returns an error instead). */
void bench_call(const BenchContext *ctx, int code, const char *call);
#define BENCH_CALL(ctx, call) bench_call((ctx), (call), #call)

/* Allocates n bytes (at least one), aligned for any element type; aborts when out of
   memory. */
void *bench_alloc(const BenchContext *ctx, size_t n);

#endif /* BENCH_BENCH_H */
