/*
 * Gives the benchmark programs their start-up, iteration count, data checks and result table, all
 * built on a context that bench_init fills and the other functions only read. A program calls
 * bench_init first, since rank and size decide who prints, sends or receives. Rank 0 alone writes
 * the table and fixes the iteration count, while the other ranks take part through point-to-point
 * control messages. Failed checks and failed MPI calls end in bench_fail, which does not return,
 * so callers need no error paths.
 */
#include "bench.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void usage(const BenchContext *ctx, const char *program) {
  if (ctx->rank == 0) {
    fprintf(stderr, "usage: %s [-t SECONDS] [-m BYTES]\n", program);
  }
  MPI_Abort(MPI_COMM_WORLD, 2);
  exit(2);
}

static int parse_double(const char *text, double *value) {
  char *end;
  *value = strtod(text, &end);
  /* Rejects text without a number and trailing characters as in "0.5s"; the comparison also turns
     away NaN. */
  return end != text && *end == '\0' && *value > 0;
}

static int parse_size(const char *text, size_t *value) {
  char *end;
  unsigned long long parsed = strtoull(text, &end, 10);
  *value = (size_t)parsed;
  /* strtoull accepts a minus sign and wraps, so "-1" would otherwise pass as a huge size. */
  return end != text && *end == '\0' && text[0] != '-';
}

void bench_init(BenchContext *ctx, int *argc, char ***argv, int min_ranks) {
  /* Must precede the first BENCH_CALL, because a failure there prints ctx->rank. */
  memset(ctx, 0, sizeof *ctx);
  ctx->target_seconds = 0.2;
  BENCH_CALL(ctx, MPI_Init(argc, argv));
  BENCH_CALL(ctx, MPI_Comm_rank(MPI_COMM_WORLD, &ctx->rank));
  BENCH_CALL(ctx, MPI_Comm_size(MPI_COMM_WORLD, &ctx->size));

  /* Read only after MPI_Init, which may have altered the argument list. */
  char **args = *argv;
  for (int i = 1; i < *argc; ++i) {
    int has_value = i + 1 < *argc;
    if (strcmp(args[i], "-t") == 0 && has_value &&
        parse_double(args[i + 1], &ctx->target_seconds)) {
      ++i;
    } else if (strcmp(args[i], "-m") == 0 && has_value &&
               parse_size(args[i + 1], &ctx->max_bytes)) {
      ++i;
    } else {
      usage(ctx, args[0]);
    }
  }
  if (ctx->size < min_ranks) {
    bench_fail(ctx, "needs at least %d ranks, has %d", min_ranks, ctx->size);
  }
}

size_t bench_max_bytes(const BenchContext *ctx, size_t program_maximum) {
  return ctx->max_bytes ? ctx->max_bytes : program_maximum;
}

long bench_iterations(const BenchContext *ctx, double seconds_per_iteration, long min_iterations,
                      long max_iterations) {
  long iterations = max_iterations;
  if (ctx->rank == 0) {
    if (seconds_per_iteration > 0) {
      double wanted = ctx->target_seconds / seconds_per_iteration;
      /* Compared as doubles before the cast, so a huge quotient never reaches long. With a 0.2 s
         target, 5 usec per iteration gives about 40000; a measured time of 0 keeps the maximum. */
      if (wanted < (double)max_iterations) {
        iterations = (long)wanted;
      }
    }
    if (iterations < min_iterations) {
      iterations = min_iterations;
    }
    for (int peer = 1; peer < ctx->size; ++peer) {
      BENCH_CALL(ctx,
                 MPI_Send(&iterations, 1, MPI_LONG, peer, BENCH_TAG_ITERATIONS, MPI_COMM_WORLD));
    }
  } else {
    MPI_Status status;
    BENCH_CALL(
        ctx, MPI_Recv(&iterations, 1, MPI_LONG, 0, BENCH_TAG_ITERATIONS, MPI_COMM_WORLD, &status));
    /* The receiver tests against its own limits, so every rank must pass the same ones. */
    if (iterations < min_iterations || iterations > max_iterations) {
      bench_fail(ctx, "iteration count %ld received, outside [%ld, %ld]", iterations,
                 min_iterations, max_iterations);
    }
  }
  return iterations;
}

void bench_table_head(const BenchContext *ctx, const char *title, const char *unit,
                      const char *value_column) {
  if (ctx->rank != 0) return;
  printf("# %s, %d ranks\n", title, ctx->size);
  printf("# unit %s\n", unit);
  printf("# size_bytes iterations %s\n", value_column);
  fflush(stdout);
}

void bench_table_row(const BenchContext *ctx, size_t bytes, long iterations, double value) {
  if (ctx->rank != 0) return;
  printf("%zu %ld %.3f\n", bytes, iterations, value);
  /* Flushed per row, so finished rows survive an abort at a later size. */
  fflush(stdout);
}

unsigned char bench_pattern(size_t n, size_t i) {
  /* A multiplicative hash of n gives every power of two its own start value. */
  uint32_t seed = (uint32_t)n * 2654435761u;
  /* The i >> 8 term shifts each further 256-byte block by one. For n = 2 the start is 60, byte 1
     is 67 and byte 256 is 61. */
  return (unsigned char)((seed >> 24) + (i * 7) + (i >> 8));
}

void bench_fill(unsigned char *buffer, size_t n) {
  for (size_t i = 0; i < n; ++i) buffer[i] = bench_pattern(n, i);
}

void bench_verify(const BenchContext *ctx, const unsigned char *buffer, size_t n,
                  const char *what) {
  for (size_t i = 1; i < n; ++i) {
    if (buffer[i] != bench_pattern(n, i)) {
      bench_fail(ctx, "%s of %zu bytes: byte %zu is %u, expected %u", what, n, i,
                 (unsigned)buffer[i], (unsigned)bench_pattern(n, i));
    }
  }
}

/* 37 is odd, so stamps repeat only after 256 messages: 11, 48, 85 and so on. */
unsigned char bench_stamp(long message) { return (unsigned char)(message * 37 + 11); }

void bench_confirm(const BenchContext *ctx, int checker) {
  int verdict = 1;
  MPI_Status status;
  if (ctx->rank == checker && checker != 0) {
    BENCH_CALL(ctx, MPI_Send(&verdict, 1, MPI_INT, 0, BENCH_TAG_VERDICT, MPI_COMM_WORLD));
  } else if (ctx->rank == 0 && checker != 0) {
    /* Cleared so that a receive completing without data is not taken for a confirmation. */
    verdict = 0;
    BENCH_CALL(ctx,
               MPI_Recv(&verdict, 1, MPI_INT, checker, BENCH_TAG_VERDICT, MPI_COMM_WORLD, &status));
    if (verdict != 1) bench_fail(ctx, "rank %d reported verdict %d", checker, verdict);
  }
}

void bench_fail(const BenchContext *ctx, const char *format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "CHECK FAILED on rank %d: ", ctx->rank);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 3);
  /* Keeps the noreturn promise should MPI_Abort return. */
  exit(3);
}

void bench_call(const BenchContext *ctx, int code, const char *call) {
  if (code != MPI_SUCCESS) bench_fail(ctx, "%s returned %d", call, code);
}

void *bench_alloc(const BenchContext *ctx, size_t n) {
  /* Rounds up to a multiple of the alignment: 65 becomes 128, and 0 is raised to 64 below. */
  size_t rounded = (n + 63) / 64 * 64;
  void *memory = aligned_alloc(64, rounded ? rounded : 64);
  if (memory == NULL) bench_fail(ctx, "out of memory for %zu bytes", n);
  memset(memory, 0, rounded ? rounded : 64);
  return memory;
}
