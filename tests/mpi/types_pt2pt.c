/* Two ranks: derived datatypes between processes. A vector, an indexed, a struct, a struct
   laid over a C struct with the value-index pairs as members, and a darray type, each at a
   count for the short, the eager and the rendezvous protocol, travel
   typed to typed, typed to a flat type of the same signature and flat back to typed; every
   data byte is compared with the place it came from and every gap of a receive layout must
   keep its filler. Then a matrix transpose by rows sent and columns received, and
   MPI_Sendrecv_replace with a vector that has gaps. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "coll_buffers.h"

int g_rank;
static int peer;

/* Where the data of one element lies: the byte offset of each data byte, in type-map order,
   worked out here from the type's definition, not from the library. */
typedef struct {
  const char *name;
  MPI_Datatype type;
  MPI_Datatype flat; /* the same signature without gaps */
  int flat_per_element;
  MPI_Aint extent;
  int size;
  long *offsets; /* size entries */
} Case;

static long *runs_to_offsets(const long *runs, int nruns, int size) {
  long *offsets = check_alloc((size_t)size * sizeof *offsets);
  int k = 0;
  for (int r = 0; r < nruns; ++r)
    for (long b = 0; b < runs[2 * r + 1]; ++b) offsets[k++] = runs[2 * r] + b;
  CHECK(k == size, "offsets %d, size %d", k, size);
  return offsets;
}

static void finish_case(Case *c) {
  MPI_OK(MPI_Type_commit(&c->type));
  int size;
  MPI_OK(MPI_Type_size(c->type, &size));
  MPI_OK(MPI_Type_extent(c->type, &c->extent));
  CHECK(size == c->size, "%s: size %d, expected %d", c->name, size, c->size);
}

/* 5 blocks of 3 doubles, 7 doubles apart. */
static void vector_case(Case *c) {
  c->name = "vector";
  MPI_OK(MPI_Type_vector(5, 3, 7, MPI_DOUBLE, &c->type));
  long runs[10];
  for (int b = 0; b < 5; ++b) runs[2 * b] = b * 56, runs[2 * b + 1] = 24;
  c->size = 120;
  c->offsets = runs_to_offsets(runs, 5, c->size);
  c->flat = MPI_DOUBLE;
  c->flat_per_element = 15;
  finish_case(c);
}

/* Ints: blocks of 2 at 5, none at 0, 3 at 1, 1 at 9. */
static void indexed_case(Case *c) {
  c->name = "indexed";
  int lengths[] = {2, 0, 3, 1}, displs[] = {5, 0, 1, 9};
  MPI_OK(MPI_Type_indexed(4, lengths, displs, MPI_INT, &c->type));
  const long runs[] = {20, 8, 4, 12, 36, 4};
  c->size = 24;
  c->offsets = runs_to_offsets(runs, 3, c->size);
  c->flat = MPI_INT;
  c->flat_per_element = 6;
  finish_case(c);
}

/* {3 chars at 0, a double at 8, 2 ints at 20, UB at 32}; the flat form packs the same
   signature without gaps. */
static void struct_case(Case *c) {
  c->name = "struct";
  int lengths[] = {3, 1, 2, 1};
  MPI_Aint displs[] = {0, 8, 20, 32};
  MPI_Datatype types[] = {MPI_CHAR, MPI_DOUBLE, MPI_INT, MPI_UB};
  MPI_OK(MPI_Type_struct(4, lengths, displs, types, &c->type));
  MPI_Aint flat_displs[] = {0, 3, 11, 19};
  MPI_OK(MPI_Type_struct(4, lengths, flat_displs, types, &c->flat));
  MPI_OK(MPI_Type_commit(&c->flat));
  const long runs[] = {0, 3, 8, 8, 20, 8};
  c->size = 19;
  c->offsets = runs_to_offsets(runs, 3, c->size);
  c->flat_per_element = 1;
  finish_case(c);
}

/* A C struct sent member by member: every basic kind, the padded value-index pairs and
   MPI_2INT (88 bytes with 8-byte longs). Its type's extent must be the struct's size, or each
   element after the first lands shifted. */
typedef struct {
  char c;
  short s;
  int i;
  long l;
  float f;
  double d;
  struct {
    float value;
    int index;
  } fi;
  struct {
    double value;
    int index;
  } di;
  struct {
    short value;
    int index;
  } si;
  struct {
    long value;
    int index;
  } li;
  int two[2];
} Mixed;

static void mixed_struct_case(Case *c) {
  c->name = "mixed struct";
  int lengths[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  MPI_Aint displs[] = {offsetof(Mixed, c),  offsetof(Mixed, s),  offsetof(Mixed, i),
                       offsetof(Mixed, l),  offsetof(Mixed, f),  offsetof(Mixed, d),
                       offsetof(Mixed, fi), offsetof(Mixed, di), offsetof(Mixed, si),
                       offsetof(Mixed, li), offsetof(Mixed, two)};
  MPI_Datatype types[] = {MPI_CHAR,      MPI_SHORT,    MPI_INT,       MPI_LONG,
                          MPI_FLOAT,     MPI_DOUBLE,   MPI_FLOAT_INT, MPI_DOUBLE_INT,
                          MPI_SHORT_INT, MPI_LONG_INT, MPI_2INT};
  MPI_OK(MPI_Type_struct(11, lengths, displs, types, &c->type));

  /* The basic members in type-map order; the flat form packs them back to back. */
#define LEAF(member, type, n) \
  { offsetof(Mixed, member), sizeof(((Mixed *)0)->member), type, n }
  static const struct {
    size_t at, bytes;
    MPI_Datatype type;
    int count;
  } leaves[] = {
      LEAF(c, MPI_CHAR, 1),         LEAF(s, MPI_SHORT, 1),        LEAF(i, MPI_INT, 1),
      LEAF(l, MPI_LONG, 1),         LEAF(f, MPI_FLOAT, 1),        LEAF(d, MPI_DOUBLE, 1),
      LEAF(fi.value, MPI_FLOAT, 1), LEAF(fi.index, MPI_INT, 1),   LEAF(di.value, MPI_DOUBLE, 1),
      LEAF(di.index, MPI_INT, 1),   LEAF(si.value, MPI_SHORT, 1), LEAF(si.index, MPI_INT, 1),
      LEAF(li.value, MPI_LONG, 1),  LEAF(li.index, MPI_INT, 1),   LEAF(two, MPI_INT, 2)};
#undef LEAF
  enum { kLeaves = sizeof leaves / sizeof leaves[0] };
  long runs[2 * kLeaves];
  int flat_lengths[kLeaves + 1];
  MPI_Aint flat_displs[kLeaves + 1];
  MPI_Datatype flat_types[kLeaves + 1];
  int size = 0;
  for (int k = 0; k < kLeaves; ++k) {
    runs[2 * k] = (long)leaves[k].at;
    runs[2 * k + 1] = (long)leaves[k].bytes;
    flat_lengths[k] = leaves[k].count;
    flat_displs[k] = size;
    flat_types[k] = leaves[k].type;
    size += (int)leaves[k].bytes;
  }
  flat_lengths[kLeaves] = 1;
  flat_displs[kLeaves] = size;
  flat_types[kLeaves] = MPI_UB;
  MPI_OK(MPI_Type_struct(kLeaves + 1, flat_lengths, flat_displs, flat_types, &c->flat));
  MPI_OK(MPI_Type_commit(&c->flat));
  c->size = size;
  c->offsets = runs_to_offsets(runs, kLeaves, size);
  c->flat_per_element = 1;
  finish_case(c);
  CHECK(c->extent == (MPI_Aint)sizeof(Mixed), "mixed struct extent %ld, the C struct's %zu",
        (long)c->extent, sizeof(Mixed));
}

/* Rank 1's piece of a rows x 6 array of ints over a 1 x 2 grid, rows by block (one process),
   columns cyclic: the odd columns, row by row. */
static void darray_case(Case *c, int rows) {
  c->name = "darray";
  int gsizes[] = {rows, 6}, distribs[] = {MPI_DISTRIBUTE_BLOCK, MPI_DISTRIBUTE_CYCLIC};
  int dargs[] = {MPI_DISTRIBUTE_DFLT_DARG, MPI_DISTRIBUTE_DFLT_DARG}, psizes[] = {1, 2};
  MPI_OK(MPI_Type_create_darray(2, 1, 2, gsizes, distribs, dargs, psizes, MPI_ORDER_C, MPI_INT,
                                &c->type));
  c->size = rows * 3 * 4;
  long *runs = check_alloc((size_t)rows * 3 * 2 * sizeof *runs);
  for (int i = 0, r = 0; i < rows; ++i)
    for (int j = 1; j < 6; j += 2, ++r) runs[2 * r] = (i * 6 + j) * 4, runs[2 * r + 1] = 4;
  c->offsets = runs_to_offsets(runs, rows * 3, c->size);
  free(runs);
  c->flat = MPI_INT;
  c->flat_per_element = rows * 3;
  finish_case(c);
  CHECK(c->extent == rows * 6 * 4, "darray extent %ld", (long)c->extent);
}

static void free_case(Case *c) {
  MPI_OK(MPI_Type_free(&c->type));
  if (c->flat != MPI_DOUBLE && c->flat != MPI_INT) MPI_OK(MPI_Type_free(&c->flat));
  free(c->offsets);
}

/* The layout of count elements (the pattern of seed over its whole span), the packed stream
   of its data, and a layout that should hold only that data, filler elsewhere. */
static size_t span_of(const Case *c, int count) { return (size_t)count * (size_t)c->extent; }

static unsigned char *packed_of(const Case *c, const unsigned char *layout, int count) {
  unsigned char *packed = check_alloc((size_t)count * c->size);
  for (int e = 0, k = 0; e < count; ++e)
    for (int b = 0; b < c->size; ++b, ++k) packed[k] = layout[e * c->extent + c->offsets[b]];
  return packed;
}

static unsigned char *received_layout(const Case *c, const unsigned char *layout, int count) {
  unsigned char *want = filled(span_of(c, count));
  for (int e = 0; e < count; ++e)
    for (int b = 0; b < c->size; ++b)
      want[e * c->extent + c->offsets[b]] = layout[e * c->extent + c->offsets[b]];
  return want;
}

static void expect_bytes(const Case *c, int count, const char *what, const unsigned char *got,
                         const unsigned char *want, size_t n) {
  const long wrong = first_difference(got, want, n);
  CHECK(wrong < 0, "%s x %d, %s: byte %ld of %zu wrong", c->name, count, what, wrong, n);
}

static void exchange(const Case *c, int count) {
  const size_t span = span_of(c, count), bytes = (size_t)count * c->size;
  const int flat_count = count * c->flat_per_element;
  unsigned char *layout = check_alloc(span);
  fill(layout, (int)span, count);
  unsigned char *packed = packed_of(c, layout, count);
  unsigned char *want = received_layout(c, layout, count);
  MPI_Status status;
  if (g_rank == 0) {
    MPI_OK(MPI_Send(layout, count, c->type, 1, 1, MPI_COMM_WORLD));
    MPI_OK(MPI_Send(layout, count, c->type, 1, 2, MPI_COMM_WORLD));
    unsigned char *got = filled(span);
    MPI_OK(MPI_Recv(got, count, c->type, 1, 3, MPI_COMM_WORLD, &status));
    check_status(&status, 1, 3, (int)bytes);
    expect_bytes(c, count, "flat to typed", got, want, span);
    free(got);
  } else {
    unsigned char *got = filled(span);
    MPI_OK(MPI_Recv(got, count, c->type, 0, 1, MPI_COMM_WORLD, &status));
    check_status(&status, 0, 1, (int)bytes);
    expect_bytes(c, count, "typed to typed", got, want, span);
    int elements = -1;
    MPI_OK(MPI_Get_count(&status, c->type, &elements));
    CHECK(elements == count, "%s: MPI_Get_count %d", c->name, elements);
    free(got);
    unsigned char *flat = filled(bytes + 1);
    MPI_OK(MPI_Recv(flat, flat_count, c->flat, 0, 2, MPI_COMM_WORLD, &status));
    check_status(&status, 0, 2, (int)bytes);
    expect_bytes(c, count, "typed to flat", flat, packed, bytes);
    CHECK(flat[bytes] == kFiller, "%s: flat receive wrote past its data", c->name);
    MPI_OK(MPI_Send(flat, flat_count, c->flat, 0, 3, MPI_COMM_WORLD));
    free(flat);
  }
  free(layout);
  free(packed);
  free(want);
}

/* Counts for the three protocols: below 1024 bytes, below 128000, beyond. */
static void run_case(Case *c) {
  const int counts[] = {1, 16000 / c->size + 1, 200000 / c->size + 1};
  for (int i = 0; i < 3; ++i) exchange(c, counts[i]);
  free_case(c);
}

/* n x n doubles: rank 0 sends its rows, rank 1 receives them as columns and so holds the
   transpose. Row by row for a small matrix; for a large one in one message, through a
   column type whose extent is one double. */
static void transpose(int n, int one_message) {
  const size_t bytes = (size_t)n * n * sizeof(double);
  double *m = check_alloc(bytes);
  MPI_Datatype column, column_step;
  MPI_OK(MPI_Type_vector(n, 1, n, MPI_DOUBLE, &column));
  int lengths[] = {1, 1};
  MPI_Aint displs[] = {0, sizeof(double)};
  MPI_Datatype types[] = {column, MPI_UB};
  MPI_OK(MPI_Type_struct(2, lengths, displs, types, &column_step));
  MPI_OK(MPI_Type_commit(&column));
  MPI_OK(MPI_Type_commit(&column_step));
  if (g_rank == 0) {
    for (int i = 0; i < n * n; ++i) m[i] = i;
    if (one_message)
      MPI_OK(MPI_Send(m, n * n, MPI_DOUBLE, 1, 4, MPI_COMM_WORLD));
    else
      for (int i = 0; i < n; ++i) MPI_OK(MPI_Send(m + i * n, n, MPI_DOUBLE, 1, 4, MPI_COMM_WORLD));
  } else {
    for (int i = 0; i < n * n; ++i) m[i] = -1;
    MPI_Status status;
    if (one_message)
      MPI_OK(MPI_Recv(m, n, column_step, 0, 4, MPI_COMM_WORLD, &status));
    else
      for (int i = 0; i < n; ++i) MPI_OK(MPI_Recv(m + i, 1, column, 0, 4, MPI_COMM_WORLD, &status));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        CHECK(m[j * n + i] == i * n + j, "transpose %d: [%d][%d] is %g", n, j, i, m[j * n + i]);
  }
  MPI_OK(MPI_Type_free(&column));
  MPI_OK(MPI_Type_free(&column_step));
  free(m);
}

/* Both ranks swap the data of a vector of ints with gaps, at a short and a rendezvous count;
   the gaps keep their own values and the status counts the bytes unpacked. */
static void replace_vector(int count) {
  MPI_Datatype v;
  MPI_OK(MPI_Type_vector(4, 2, 3, MPI_INT, &v)); /* 11 ints, 8 of them data */
  MPI_OK(MPI_Type_commit(&v));
  const int per = 11, ints = count * per;
  int *buf = check_alloc((size_t)ints * sizeof(int));
  for (int i = 0; i < ints; ++i) buf[i] = (i % per) % 3 == 2 ? -1 - g_rank : g_rank * 1000000 + i;
  MPI_Status status;
  MPI_OK(MPI_Sendrecv_replace(buf, count, v, peer, 5, peer, 5, MPI_COMM_WORLD, &status));
  check_status(&status, peer, 5, count * 32);
  for (int i = 0; i < ints; ++i) {
    const int want = (i % per) % 3 == 2 ? -1 - g_rank : peer * 1000000 + i;
    CHECK(buf[i] == want, "Sendrecv_replace x %d: int %d is %d, expected %d", count, i, buf[i],
          want);
  }
  MPI_OK(MPI_Type_free(&v));
  free(buf);
}

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  MPI_OK(MPI_Comm_rank(MPI_COMM_WORLD, &g_rank));
  int size;
  MPI_OK(MPI_Comm_size(MPI_COMM_WORLD, &size));
  CHECK(size == 2, "runs on 2 ranks, not %d", size);
  peer = 1 - g_rank;

  Case c;
  vector_case(&c);
  run_case(&c);
  indexed_case(&c);
  run_case(&c);
  struct_case(&c);
  run_case(&c);
  mixed_struct_case(&c);
  exchange(&c, 2);
  run_case(&c);
  const int rows[] = {8, 1000, 12000}; /* 96, 12000 and 144000 bytes */
  for (int i = 0; i < 3; ++i) {
    darray_case(&c, rows[i]);
    exchange(&c, 1);
    free_case(&c);
  }
  transpose(12, 0);
  transpose(200, 1);
  replace_vector(3);
  replace_vector(5000);
  MPI_OK(MPI_Finalize());
  return 0;
}
