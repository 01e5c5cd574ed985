/* Every collective with a strided datatype at the job's size: a block of two columns of a
   matrix of three, MPI_Type_vector(3, 2, 3, MPI_INT), so every element has gaps (the third
   column). The results land in the data's places and every gap, and every buffer a call must
   not write, keeps its filler; the reductions sum through a user operation that walks the
   same layout, so a reduce into the strided block leaves the neighbouring column untouched.
   Then MPI_MAXLOC over MPI_DOUBLE_INT and MPI_SHORT_INT, whose padding must stay as it was.
   Counts reach the short, the eager and the rendezvous protocol. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "coll_buffers.h"

int g_rank;
static int g_size;
static MPI_Datatype block_type;

enum { kInts = 8, kData = 6, kMaxRanks = 16 };        /* one element: 8 ints, 6 of data */
static const int kDataAt[kData] = {0, 1, 3, 4, 6, 7}; /* the ints 2 and 5 are the gaps */

static int value(int seed, int k) { return seed * 1000 + k % 997; }

static int *layout(int elements) { return (int *)filled((size_t)elements * kInts * sizeof(int)); }

/* A buffer to send from: its gaps hold another byte than the filler, so that a call that
   moves them into a receive buffer shows. */
static int *source_layout(int elements) {
  int *buf = check_alloc((size_t)elements * kInts * sizeof(int));
  memset(buf, 0x5A, (size_t)elements * kInts * sizeof(int));
  return buf;
}

static void release(int *a, int *b, int *c) {
  free(a);
  free(b);
  free(c);
}

/* Writes n elements from element `first` on: data int k of them is value(seed, k). */
static void put(int *buf, int first, int n, int seed) {
  for (int e = 0; e < n; ++e)
    for (int d = 0; d < kData; ++d)
      buf[(first + e) * kInts + kDataAt[d]] = value(seed, e * kData + d);
}

/* The same, the data being the sum of value(r, offset + k) over ranks r in [0, upto]. */
static void put_sum(int *buf, int n, int upto, int offset) {
  for (int e = 0; e < n; ++e)
    for (int d = 0; d < kData; ++d) {
      int sum = 0;
      for (int r = 0; r <= upto; ++r) sum += value(r, offset + e * kData + d);
      buf[e * kInts + kDataAt[d]] = sum;
    }
}

static void expect(const char *what, int n, int root, const int *got, const int *want,
                   int elements) {
  const size_t bytes = (size_t)elements * kInts * sizeof(int);
  const long wrong =
      first_difference((const unsigned char *)got, (const unsigned char *)want, bytes);
  CHECK(wrong < 0, "%s x %d, root %d, %d ranks: int %ld of %d wrong (%d)", what, n, root, g_size,
        wrong / 4, elements * kInts, wrong < 0 ? 0 : got[wrong / 4]);
}

/* The sum over the strided layout, gaps not read and not written. */
static void sum_blocks(void *in, void *inout, int *len, MPI_Datatype *type) {
  CHECK(*type == block_type, "the operation got another datatype");
  const int *a = in;
  int *b = inout;
  for (int e = 0; e < *len; ++e)
    for (int d = 0; d < kData; ++d) b[e * kInts + kDataAt[d]] += a[e * kInts + kDataAt[d]];
}

/* Per-rank counts and displacements in elements, a free element between blocks. */
typedef struct {
  int counts[kMaxRanks], displs[kMaxRanks], elements;
} Layout;

static void place(Layout *l, int n) {
  l->elements = 0;
  for (int i = 0; i < g_size; ++i) {
    l->counts[i] = n + i % 2;
    l->displs[i] = l->elements + 1;
    l->elements += l->counts[i] + 1;
  }
}

static void rooted(int n, int root) {
  /* Bcast */
  int *buf = layout(n), *want = layout(n);
  put(want, 0, n, root);
  if (g_rank == root) put(buf, 0, n, root);
  MPI_OK(MPI_Bcast(buf, n, block_type, root, MPI_COMM_WORLD));
  expect("MPI_Bcast", n, root, buf, want, n);
  free(buf);
  free(want);

  /* Gather and Scatter: block i of the root's buffer belongs to rank i. */
  const int all = n * g_size;
  int *mine = source_layout(n), *at_root = layout(all), *want_root = layout(all);
  put(mine, 0, n, g_rank);
  if (g_rank == root)
    for (int i = 0; i < g_size; ++i) put(want_root, i * n, n, i);
  MPI_OK(MPI_Gather(mine, n, block_type, at_root, n, block_type, root, MPI_COMM_WORLD));
  expect("MPI_Gather", n, root, at_root, want_root, all);
  release(mine, at_root, want_root);

  int *source = source_layout(all), *got = layout(n);
  want = layout(n);
  if (g_rank == root)
    for (int i = 0; i < g_size; ++i) put(source, i * n, n, 50 + i);
  put(want, 0, n, 50 + g_rank);
  MPI_OK(MPI_Scatter(source, n, block_type, got, n, block_type, root, MPI_COMM_WORLD));
  expect("MPI_Scatter", n, root, got, want, n);
  release(source, got, want);

  /* Gatherv and Scatterv with a free element between the blocks. */
  Layout l;
  place(&l, n);
  const int count = l.counts[g_rank];
  mine = source_layout(count);
  at_root = layout(l.elements);
  want_root = layout(l.elements);
  put(mine, 0, count, g_rank);
  if (g_rank == root)
    for (int i = 0; i < g_size; ++i) put(want_root, l.displs[i], l.counts[i], i);
  MPI_OK(MPI_Gatherv(mine, count, block_type, at_root, l.counts, l.displs, block_type, root,
                     MPI_COMM_WORLD));
  expect("MPI_Gatherv", n, root, at_root, want_root, l.elements);
  free(at_root);
  free(want_root);
  source = source_layout(l.elements);
  got = layout(count);
  want = layout(count);
  if (g_rank == root)
    for (int i = 0; i < g_size; ++i) put(source, l.displs[i], l.counts[i], 70 + i);
  put(want, 0, count, 70 + g_rank);
  MPI_OK(MPI_Scatterv(source, l.counts, l.displs, block_type, got, count, block_type, root,
                      MPI_COMM_WORLD));
  expect("MPI_Scatterv", n, root, got, want, count);
  release(mine, source, got);
  free(want);

  /* Reduce into the root's strided block; elsewhere the receive buffer is not written. */
  MPI_Op op;
  MPI_OK(MPI_Op_create(sum_blocks, 1, &op));
  mine = source_layout(n);
  got = layout(n);
  want = layout(n);
  put(mine, 0, n, g_rank);
  if (g_rank == root) put_sum(want, n, g_size - 1, 0);
  MPI_OK(MPI_Reduce(mine, got, n, block_type, op, root, MPI_COMM_WORLD));
  expect("MPI_Reduce", n, root, got, want, n);
  MPI_OK(MPI_Op_free(&op));
  release(mine, got, want);
}

static void unrooted(int n) {
  const int all = n * g_size;
  int *mine = source_layout(n), *got = layout(all), *want = layout(all);
  put(mine, 0, n, g_rank);
  for (int i = 0; i < g_size; ++i) put(want, i * n, n, i);
  MPI_OK(MPI_Allgather(mine, n, block_type, got, n, block_type, MPI_COMM_WORLD));
  expect("MPI_Allgather", n, -1, got, want, all);
  release(mine, got, want);

  Layout l;
  place(&l, n);
  mine = source_layout(l.counts[g_rank]);
  got = layout(l.elements);
  want = layout(l.elements);
  put(mine, 0, l.counts[g_rank], g_rank);
  for (int i = 0; i < g_size; ++i) put(want, l.displs[i], l.counts[i], i);
  MPI_OK(MPI_Allgatherv(mine, l.counts[g_rank], block_type, got, l.counts, l.displs, block_type,
                        MPI_COMM_WORLD));
  expect("MPI_Allgatherv", n, -1, got, want, l.elements);
  release(mine, got, want);

  /* Alltoall: block j of rank i's send buffer goes to rank j. */
  int *send = source_layout(all);
  got = layout(all);
  want = layout(all);
  for (int j = 0; j < g_size; ++j) {
    put(send, j * n, n, g_rank * kMaxRanks + j);
    put(want, j * n, n, j * kMaxRanks + g_rank);
  }
  MPI_OK(MPI_Alltoall(send, n, block_type, got, n, block_type, MPI_COMM_WORLD));
  expect("MPI_Alltoall", n, -1, got, want, all);
  release(send, got, want);

  /* Alltoallv: rank i sends n + (i + j) % 2 elements to rank j, as many as j takes from i,
     with the free elements between the blocks. */
  Layout v;
  v.elements = 0;
  for (int j = 0; j < g_size; ++j) {
    v.counts[j] = n + (g_rank + j) % 2;
    v.displs[j] = v.elements + 1;
    v.elements += v.counts[j] + 1;
  }
  send = source_layout(v.elements);
  got = layout(v.elements);
  want = layout(v.elements);
  for (int j = 0; j < g_size; ++j) {
    put(send, v.displs[j], v.counts[j], g_rank * kMaxRanks + j);
    put(want, v.displs[j], v.counts[j], j * kMaxRanks + g_rank);
  }
  MPI_OK(MPI_Alltoallv(send, v.counts, v.displs, block_type, got, v.counts, v.displs, block_type,
                       MPI_COMM_WORLD));
  expect("MPI_Alltoallv", n, -1, got, want, v.elements);
  release(send, got, want);

  /* Allreduce, Reduce_scatter and Scan through the strided sum. */
  MPI_Op op;
  MPI_OK(MPI_Op_create(sum_blocks, 1, &op));
  mine = source_layout(n);
  got = layout(n);
  want = layout(n);
  put(mine, 0, n, g_rank);
  put_sum(want, n, g_size - 1, 0);
  MPI_OK(MPI_Allreduce(mine, got, n, block_type, op, MPI_COMM_WORLD));
  expect("MPI_Allreduce", n, -1, got, want, n);
  free(got);
  free(want);
  got = layout(n);
  want = layout(n);
  put_sum(want, n, g_rank, 0);
  MPI_OK(MPI_Scan(mine, got, n, block_type, op, MPI_COMM_WORLD));
  expect("MPI_Scan", n, -1, got, want, n);
  release(mine, got, want);

  int counts[kMaxRanks];
  for (int i = 0; i < g_size; ++i) counts[i] = n;
  mine = source_layout(all);
  got = layout(n);
  want = layout(n);
  put(mine, 0, all, g_rank);
  put_sum(want, n, g_size - 1, g_rank * n * kData);
  MPI_OK(MPI_Reduce_scatter(mine, got, counts, block_type, op, MPI_COMM_WORLD));
  expect("MPI_Reduce_scatter", n, -1, got, want, n);
  MPI_OK(MPI_Op_free(&op));
  release(mine, got, want);
}

/* MPI_MAXLOC over value-index pairs with padding: the largest value with the lowest index of
   those that hold it; the padding bytes of the result keep their filler. */
#define MAXLOC_CASE(name, ctype, mpitype)                                                        \
  static void name(int n, int root) {                                                            \
    typedef struct {                                                                             \
      ctype value;                                                                               \
      int index;                                                                                 \
    } Pair;                                                                                      \
    Pair *mine = (Pair *)filled(n * sizeof(Pair)), *got = (Pair *)filled(n * sizeof(Pair));      \
    Pair *want = (Pair *)filled(n * sizeof(Pair));                                               \
    for (int i = 0; i < n; ++i) {                                                                \
      mine[i].value = (ctype)((i * 7 + g_rank * 3) % 5);                                         \
      mine[i].index = g_rank;                                                                    \
      want[i].index = -1;                                                                        \
      for (int r = 0; r < g_size; ++r) {                                                         \
        const ctype v = (ctype)((i * 7 + r * 3) % 5);                                            \
        if (want[i].index < 0 || v > want[i].value) want[i].value = v, want[i].index = r;        \
      }                                                                                          \
    }                                                                                            \
    MPI_OK(MPI_Allreduce(mine, got, n, mpitype, MPI_MAXLOC, MPI_COMM_WORLD));                    \
    CHECK(first_difference((unsigned char *)got, (unsigned char *)want, n * sizeof(Pair)) < 0,   \
          "MPI_MAXLOC over " #mpitype " x %d", n);                                               \
    memset(got, kFiller, n * sizeof(Pair));                                                      \
    MPI_OK(MPI_Reduce(mine, got, n, mpitype, MPI_MAXLOC, root, MPI_COMM_WORLD));                 \
    if (g_rank == root)                                                                          \
      CHECK(first_difference((unsigned char *)got, (unsigned char *)want, n * sizeof(Pair)) < 0, \
            "MPI_Reduce, MPI_MAXLOC over " #mpitype " x %d", n);                                 \
    else                                                                                         \
      CHECK(untouched((unsigned char *)got, n * sizeof(Pair)), "non-root buffer written");       \
    free(mine);                                                                                  \
    free(got);                                                                                   \
    free(want);                                                                                  \
  }
MAXLOC_CASE(maxloc_double_int, double, MPI_DOUBLE_INT)
MAXLOC_CASE(maxloc_short_int, short, MPI_SHORT_INT)

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  MPI_OK(MPI_Comm_rank(MPI_COMM_WORLD, &g_rank));
  MPI_OK(MPI_Comm_size(MPI_COMM_WORLD, &g_size));
  CHECK(g_size <= kMaxRanks, "at most %d ranks", kMaxRanks);
  MPI_OK(MPI_Type_vector(3, 2, 3, MPI_INT, &block_type));
  MPI_OK(MPI_Type_commit(&block_type));
  MPI_Aint extent;
  MPI_OK(MPI_Type_extent(block_type, &extent));
  CHECK(extent == kInts * (MPI_Aint)sizeof(int), "extent %ld", (long)extent);

  /* 24 bytes of data per element: short, eager and rendezvous messages. */
  const int counts[] = {1, 40, 6000};
  for (int c = 0; c < 3; ++c) {
    const int n = counts[c];
    for (int root = 0; root < g_size; ++root) rooted(n, root);
    unrooted(n);
    maxloc_double_int(n, g_size - 1);
    maxloc_short_int(n, 0);
  }
  MPI_OK(MPI_Type_free(&block_type));
  MPI_OK(MPI_Finalize());
  return 0;
}
