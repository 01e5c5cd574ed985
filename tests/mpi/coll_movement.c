/* Every data-moving collective at the job's size, with every root, for several basic types,
   each with a short message and one long enough for the rendezvous protocol. Every byte of
   every receive buffer is checked: each block holds its sender's pattern for this receiver
   and this case, and every byte outside the blocks keeps the filler it had.

   The variants with displacements give each rank a different count and place the blocks in
   reverse rank order with gaps, so that a block put at displacement x count, or in rank
   order, shows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "coll_buffers.h"

/* Each test builds its send buffer and the expected receive buffer locally, makes one collective
   call, and hands both result and expectation to expect_buffer, which ends the job on the first
   mismatch. main sets up one Case, walks it through the types, lengths and roots, and passes it to
   the tests, which only read it. Nothing about the expected data is exchanged: every rank derives
   it from the case's seed, so all ranks must run the same cases in the same order. The tests with
   displacements first set the counts of a Layout and then let layout_place compute the rest. */
int g_rank;

/* kMaxRanks sizes the arrays of Layout and is also the limit up to which block_seed keeps the
   blocks of one case apart. kGap counts elements, not bytes. */
enum { kMaxRanks = 16, kGap = 2 };

typedef struct {
  MPI_Datatype type;
  const char *name;
} Type;

/* A static initializer needs constant expressions, so the datatype handles of mpi.h must be
   constants. The first and last entries also serve the long broadcasts at the end of main. */
static const Type kTypes[] = {
    {MPI_CHAR, "MPI_CHAR"},
    {MPI_SHORT, "MPI_SHORT"},
    {MPI_INT, "MPI_INT"},
    {MPI_DOUBLE, "MPI_DOUBLE"},
    {MPI_LONG_LONG_INT, "MPI_LONG_LONG_INT"},
};
/* The last loop of main steps by kTypeCount - 1, so the table needs at least two entries: with
   one, the step would be 0 and the loop would not end. */
enum { kTypeCount = sizeof kTypes / sizeof kTypes[0] };

/* One case: the type, its size, the elements per block, and a seed no other case uses. */
typedef struct {
  const Type *type;
  size_t tsize;
  int n;
  int seed;
  int size;
  int rank;
} Case;

/* Blocks of varying counts, placed in reverse rank order with a gap after each. */
typedef struct {
  /* Counts and displacements are in elements of the case's type, as MPI takes them, so the tests
     multiply by tsize to reach bytes. Only the first size entries are set. */
  int counts[kMaxRanks];
  int displs[kMaxRanks];
  size_t elements; /* the whole buffer */
} Layout;

/* The counts must be set before the call. With three ranks and counts 24, 25, 26, rank 2 lands at
   0, rank 1 at 28 and rank 0 at 55, and the buffer has 81 elements, including the gap after rank
   0's block. */
static void layout_place(Layout *l, int size) {
  size_t position = 0;
  for (int i = size - 1; i >= 0; --i) {
    l->displs[i] = (int)position;
    position += (size_t)l->counts[i] + kGap;
  }
  l->elements = position;
}

/* The count of the block that rank `from` sends to rank `to` in the variants. */
static int varying_count(const Case *c, int from, int to) { return c->n + (from + 2 * to) % 3; }

/* Compares a receive buffer with what it should hold. */
static void expect_buffer(const Case *c, const char *what, int root, const unsigned char *got,
                          const unsigned char *want, size_t bytes) {
  /* The tests without a root pass -1 as root, which only shows up in this message. */
  const long wrong = first_difference(got, want, bytes);
  CHECK(wrong < 0, "%s, %s x %d, size %d, root %d: byte %ld of %zu wrong", what, c->type->name,
        c->n, c->size, root, wrong, bytes);
}

/* Only the root starts with the pattern; elsewhere the buffer holds filler, so data that never
   arrived shows. The root's buffer is compared too, and must come out unchanged. */
static void test_bcast(const Case *c, int root) {
  size_t bytes = (size_t)c->n * c->tsize;
  unsigned char *buffer = filled(bytes), *want = check_alloc(bytes);
  fill_block(want, bytes, c->seed, root, -1);
  if (c->rank == root) memcpy(buffer, want, bytes);
  MPI_OK(MPI_Bcast(buffer, c->n, c->type->type, root, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Bcast", root, buffer, want, bytes);
  free(buffer);
  free(want);
}

static void test_gather(const Case *c, int root) {
  size_t block = (size_t)c->n * c->tsize, bytes = block * (size_t)c->size;
  unsigned char *send = check_alloc(block), *recv = filled(bytes), *want = filled(bytes);
  fill_block(send, block, c->seed, c->rank, root);
  /* Away from the root want stays all filler, so the comparison there proves that the call left
     the receive buffer alone. */
  if (c->rank == root)
    for (int i = 0; i < c->size; ++i) fill_block(want + i * block, block, c->seed, i, root);
  MPI_OK(MPI_Gather(send, c->n, c->type->type, recv, c->n, c->type->type, root, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Gather", root, recv, want, bytes);
  free(send);
  free(recv);
  free(want);
}

static void test_gatherv(const Case *c, int root) {
  Layout l;
  /* Every rank computes the whole layout from the case and the root, so the count a sender passes
     equals the one the root expects from it. */
  for (int i = 0; i < c->size; ++i) l.counts[i] = varying_count(c, i, root);
  layout_place(&l, c->size);
  size_t mine = (size_t)l.counts[c->rank] * c->tsize, bytes = l.elements * c->tsize;
  unsigned char *send = check_alloc(mine), *recv = filled(bytes), *want = filled(bytes);
  fill_block(send, mine, c->seed, c->rank, root);
  if (c->rank == root)
    for (int i = 0; i < c->size; ++i)
      fill_block(want + (size_t)l.displs[i] * c->tsize, (size_t)l.counts[i] * c->tsize, c->seed, i,
                 root);
  MPI_OK(MPI_Gatherv(send, l.counts[c->rank], c->type->type, recv, l.counts, l.displs,
                     c->type->type, root, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Gatherv", root, recv, want, bytes);
  free(send);
  free(recv);
  free(want);
}

static void test_scatter(const Case *c, int root) {
  size_t block = (size_t)c->n * c->tsize, bytes = block * (size_t)c->size;
  unsigned char *send = filled(bytes), *recv = filled(block), *want = check_alloc(block);
  /* Other ranks keep filler in their send buffers, so a block taken from anyone but the root does
     not match. */
  if (c->rank == root)
    for (int i = 0; i < c->size; ++i) fill_block(send + i * block, block, c->seed, root, i);
  fill_block(want, block, c->seed, root, c->rank);
  MPI_OK(MPI_Scatter(send, c->n, c->type->type, recv, c->n, c->type->type, root, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Scatter", root, recv, want, block);
  free(send);
  free(recv);
  free(want);
}

static void test_scatterv(const Case *c, int root) {
  Layout l;
  for (int i = 0; i < c->size; ++i) l.counts[i] = varying_count(c, root, i);
  layout_place(&l, c->size);
  size_t mine = (size_t)l.counts[c->rank] * c->tsize, bytes = l.elements * c->tsize;
  /* The gaps of the send buffer hold filler, so a block read from a wrong displacement brings
     along filler or a neighbour's pattern. */
  unsigned char *send = filled(bytes), *recv = filled(mine), *want = check_alloc(mine);
  if (c->rank == root)
    for (int i = 0; i < c->size; ++i)
      fill_block(send + (size_t)l.displs[i] * c->tsize, (size_t)l.counts[i] * c->tsize, c->seed,
                 root, i);
  fill_block(want, mine, c->seed, root, c->rank);
  MPI_OK(MPI_Scatterv(send, l.counts, l.displs, c->type->type, recv, l.counts[c->rank],
                      c->type->type, root, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Scatterv", root, recv, want, mine);
  free(send);
  free(recv);
  free(want);
}

static void test_allgather(const Case *c) {
  size_t block = (size_t)c->n * c->tsize, bytes = block * (size_t)c->size;
  unsigned char *send = check_alloc(block), *recv = filled(bytes), *want = check_alloc(bytes);
  fill_block(send, block, c->seed, c->rank, -1);
  for (int i = 0; i < c->size; ++i) fill_block(want + i * block, block, c->seed, i, -1);
  MPI_OK(MPI_Allgather(send, c->n, c->type->type, recv, c->n, c->type->type, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Allgather", -1, recv, want, bytes);
  free(send);
  free(recv);
  free(want);
}

static void test_allgatherv(const Case *c) {
  Layout l;
  /* With to = -1 the remainder is negative for low ranks: rank 0 gets n - 2, rank 1 n - 1, rank 2
     n, rank 3 n + 1. The counts stay positive because n is at least 3, from 24 bytes of 8-byte
     elements. */
  for (int i = 0; i < c->size; ++i) l.counts[i] = varying_count(c, i, -1);
  layout_place(&l, c->size);
  size_t mine = (size_t)l.counts[c->rank] * c->tsize, bytes = l.elements * c->tsize;
  /* want needs the filler here because the gaps are compared as well; in test_allgather the blocks
     cover it completely. */
  unsigned char *send = check_alloc(mine), *recv = filled(bytes), *want = filled(bytes);
  fill_block(send, mine, c->seed, c->rank, -1);
  for (int i = 0; i < c->size; ++i)
    fill_block(want + (size_t)l.displs[i] * c->tsize, (size_t)l.counts[i] * c->tsize, c->seed, i,
               -1);
  MPI_OK(MPI_Allgatherv(send, l.counts[c->rank], c->type->type, recv, l.counts, l.displs,
                        c->type->type, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Allgatherv", -1, recv, want, bytes);
  free(send);
  free(recv);
  free(want);
}

static void test_alltoall(const Case *c) {
  size_t block = (size_t)c->n * c->tsize, bytes = block * (size_t)c->size;
  unsigned char *send = check_alloc(bytes), *recv = filled(bytes), *want = check_alloc(bytes);
  for (int i = 0; i < c->size; ++i) {
    /* Sender and receiver swap places between the two buffers: on rank 1, block 2 of send carries
       the seed for 1 to 2, and block 2 of want the seed for 2 to 1. */
    fill_block(send + i * block, block, c->seed, c->rank, i);
    fill_block(want + i * block, block, c->seed, i, c->rank);
  }
  MPI_OK(MPI_Alltoall(send, c->n, c->type->type, recv, c->n, c->type->type, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Alltoall", -1, recv, want, bytes);
  free(send);
  free(recv);
  free(want);
}

static void test_alltoallv(const Case *c) {
  Layout s, r;
  /* MPI requires each pair to agree on its count. Both sides call varying_count with the true
     sender first; since 0 to 1 gives n + 2 and 1 to 0 gives n + 1, swapped arguments would make
     them disagree. */
  for (int i = 0; i < c->size; ++i) {
    s.counts[i] = varying_count(c, c->rank, i);
    r.counts[i] = varying_count(c, i, c->rank);
  }
  layout_place(&s, c->size);
  layout_place(&r, c->size);
  size_t send_bytes = s.elements * c->tsize, recv_bytes = r.elements * c->tsize;
  unsigned char *send = filled(send_bytes), *recv = filled(recv_bytes), *want = filled(recv_bytes);
  for (int i = 0; i < c->size; ++i) {
    fill_block(send + (size_t)s.displs[i] * c->tsize, (size_t)s.counts[i] * c->tsize, c->seed,
               c->rank, i);
    fill_block(want + (size_t)r.displs[i] * c->tsize, (size_t)r.counts[i] * c->tsize, c->seed, i,
               c->rank);
  }
  MPI_OK(MPI_Alltoallv(send, s.counts, s.displs, c->type->type, recv, r.counts, r.displs,
                       c->type->type, MPI_COMM_WORLD));
  expect_buffer(c, "MPI_Alltoallv", -1, recv, want, recv_bytes);
  free(send);
  free(recv);
  free(want);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  Case c;
  MPI_Comm_size(MPI_COMM_WORLD, &c.size);
  c.rank = g_rank;
  CHECK(c.size <= kMaxRanks, "at most %d ranks", kMaxRanks);
  /* 140000 bytes per block is above the eager limit of 128000. The sanitized builds send
     such blocks of the narrowest and the widest type only. */
  const size_t lengths[] = {24, 140000};
  int seed = 0;
  for (int t = 0; t < kTypeCount; ++t) {
    const int long_blocks = !kSanitized || t == 0 || t == kTypeCount - 1;
    for (size_t l = 0; l < (long_blocks ? 2u : 1u); ++l) {
      MPI_Aint extent;
      MPI_OK(MPI_Type_extent(kTypes[t].type, &extent));
      c.type = &kTypes[t];
      c.tsize = (size_t)extent;
      c.n = (int)((lengths[l] + c.tsize - 1) / c.tsize);
      for (int root = 0; root < c.size; ++root) {
        void (*const rooted[])(const Case *, int) = {test_bcast, test_gather, test_gatherv,
                                                     test_scatter, test_scatterv};
        for (size_t k = 0; k < sizeof rooted / sizeof rooted[0]; ++k) {
          c.seed = ++seed;
          rooted[k](&c, root);
        }
      }
      void (*const unrooted[])(const Case *) = {test_allgather, test_allgatherv, test_alltoall,
                                                test_alltoallv};
      for (size_t k = 0; k < sizeof unrooted / sizeof unrooted[0]; ++k) {
        c.seed = ++seed;
        unrooted[k](&c);
      }
      MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
    }
  }
  /* Broadcasts long enough that each process passes the data on while it arrives. */
  for (int t = 0; t < kTypeCount; t += kTypeCount - 1) {
    MPI_Aint extent;
    MPI_OK(MPI_Type_extent(kTypes[t].type, &extent));
    c.type = &kTypes[t];
    c.tsize = (size_t)extent;
    c.n = (int)((kLongBytes + 24) / c.tsize);
    for (int root = 0; root < c.size; ++root) {
      c.seed = ++seed;
      test_bcast(&c, root);
    }
  }
  MPI_Finalize();
  return 0;
}
