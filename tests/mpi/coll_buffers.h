/* What the collective tests add to check.h: buffers preset with a filler byte, so that bytes
   a call must not touch can be checked, and a seed per (case, sender, receiver), so that
   every block of a buffer carries a pattern of its own. */
#ifndef TARVO_TESTS_MPI_COLL_BUFFERS_H
#define TARVO_TESTS_MPI_COLL_BUFFERS_H

#include <stdlib.h>
#include <string.h>

#include "check.h"

enum { kFiller = 0xEE };

/* The long cases' size. The sanitized builds, many times slower, keep theirs smaller and
   still above what a broadcast passes on while it arrives (256 KiB) and a reduction combines
   in several pieces as it lands (64 KiB each). */
#ifdef TARVO_SANITIZED
enum { kLongBytes = 320 * 1024, kSanitized = 1 };
#else
enum { kLongBytes = 1 << 20, kSanitized = 0 };
#endif

/* The pattern of the block that rank `from` sends to rank `to` (-1: to everyone) in case c;
   blocks of one case differ for up to 16 ranks. */
static inline int block_seed(int c, int from, int to) { return (c * 17 + from + 1) * 17 + to + 1; }

static inline void fill_block(unsigned char *buf, size_t n, int c, int from, int to) {
  fill(buf, (int)n, block_seed(c, from, to));
}

static inline void *check_alloc(size_t n) {
  void *p = malloc(n > 0 ? n : 1);
  CHECK(p != NULL, "no memory for %zu bytes", n);
  return p;
}

static inline unsigned char *filled(size_t n) {
  unsigned char *p = check_alloc(n);
  memset(p, kFiller, n);
  return p;
}

/* The index of the first byte in which got and want differ, or -1. */
static inline long first_difference(const unsigned char *got, const unsigned char *want, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (got[i] != want[i]) return (long)i;
  return -1;
}

/* True when every byte still holds the filler. */
static inline int untouched(const unsigned char *buf, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (buf[i] != kFiller) return 0;
  return 1;
}

#endif
