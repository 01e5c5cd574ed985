/* What the MPI test programs share: a failed check names the rank and the place and ends the
   job with a non-zero exit code. */
#ifndef TARVO_TESTS_MPI_CHECK_H
#define TARVO_TESTS_MPI_CHECK_H

#include <mpi.h>
#include <stdio.h>

extern int g_rank;

#define CHECK(cond, ...)                                               \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "rank %d: %s:%d: ", g_rank, __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                                    \
      fputc('\n', stderr);                                             \
      fflush(stderr);                                                  \
      MPI_Abort(MPI_COMM_WORLD, 1);                                    \
    }                                                                  \
  } while (0)

#define MPI_OK(call) CHECK((call) == MPI_SUCCESS, "%s failed", #call)

/* Bytes that tell their message apart: a shifted, mixed or foreign copy shows. */
static inline unsigned char pattern_byte(int i, int seed) {
  return (unsigned char)(i * 7 + seed * 13 + i / 251);
}

static inline void fill(unsigned char *buf, int n, int seed) {
  for (int i = 0; i < n; ++i) buf[i] = pattern_byte(i, seed);
}

/* The index of the first byte that differs, or -1. */
static inline int first_wrong(const unsigned char *buf, int n, int seed) {
  for (int i = 0; i < n; ++i)
    if (buf[i] != pattern_byte(i, seed)) return i;
  return -1;
}

static inline void check_status(const MPI_Status *status, int source, int tag, int count) {
  CHECK(status->MPI_SOURCE == source, "source %d, expected %d", status->MPI_SOURCE, source);
  CHECK(status->MPI_TAG == tag, "tag %d, expected %d", status->MPI_TAG, tag);
  CHECK(status->count == count, "count %d, expected %d", status->count, count);
}

#endif
