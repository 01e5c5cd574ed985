/* The reductions' results at the job's size: MPI_Reduce at every root, MPI_Allreduce,
   MPI_Reduce_scatter and MPI_Scan, with predefined operations over several types and with a
   non-commutative user operation (products of 2 x 2 matrices), each with a short vector and
   one long enough for the rendezvous protocol. Every element of every result is compared
   with a reference computed here, in rank order; receive buffers that a call must not touch
   are checked too. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "coll_buffers.h"

int g_rank;

enum { kMaxRanks = 16 };

/* One reduction: its element type, the operation, each rank's input element, and the
   combination the operation applies (b becomes a op b), all on the element's bytes. */
typedef struct {
  const char *name;
  MPI_Datatype type;
  MPI_Op op;
  size_t element;  /* bytes of one element of type */
  int per_element; /* elements of type that one value takes: 4 for a matrix */
  void (*input)(int rank, int i, void *value);
  void (*combine)(const void *a, void *b);
} Reduction;

/* Sum of ints. */
static void sum_input(int rank, int i, void *v) { *(int *)v = (rank + 1) * (i % 97 + 1); }
static void sum_combine(const void *a, void *b) { *(int *)b += *(const int *)a; }

/* Maximum of doubles. */
static void max_input(int rank, int i, void *v) { *(double *)v = (i * 7 + rank * 13) % 101 - 50.5; }
static void max_combine(const void *a, void *b) {
  if (*(const double *)a > *(double *)b) *(double *)b = *(const double *)a;
}

/* Product of longs. */
static void prod_input(int rank, int i, void *v) { *(long *)v = 1 + (i + rank) % 3; }
static void prod_combine(const void *a, void *b) { *(long *)b *= *(const long *)a; }

/* Bitwise or of shorts. */
static void bor_input(int rank, int i, void *v) { *(short *)v = (short)(1 << ((rank + i) % 15)); }
static void bor_combine(const void *a, void *b) { *(short *)b |= *(const short *)a; }

/* Minimum of floats. */
static void min_input(int rank, int i, void *v) { *(float *)v = (float)((i * 5 + rank * 3) % 11); }
static void min_combine(const void *a, void *b) {
  if (*(const float *)a < *(float *)b) *(float *)b = *(const float *)a;
}

/* MPI_MAXLOC over MPI_2INT: the largest value, and of equal values the lowest index. */
static void maxloc_input(int rank, int i, void *v) {
  ((int *)v)[0] = (i * 3 + rank * 5) % 7;
  ((int *)v)[1] = rank;
}
static void maxloc_combine(const void *a, void *b) {
  const int *x = a;
  int *y = b;
  if (x[0] > y[0] || (x[0] == y[0] && x[1] < y[1])) {
    y[0] = x[0];
    y[1] = x[1];
  }
}

/* 2 x 2 matrices of ints modulo a prime, multiplied: not commutative. */
enum { kPrime = 10007 };
static void matrix_input(int rank, int i, void *v) {
  int *m = v;
  m[0] = (rank * 3 + i + 1) % kPrime;
  m[1] = (rank + 2 * i + 5) % kPrime;
  m[2] = (rank * 7 + 3) % kPrime;
  m[3] = (i * 11 + rank + 2) % kPrime;
}
/* b = a x b */
static void matrix_combine(const void *av, void *bv) {
  const int *a = av;
  int *b = bv;
  int64_t r[4] = {
      (int64_t)a[0] * b[0] + (int64_t)a[1] * b[2], (int64_t)a[0] * b[1] + (int64_t)a[1] * b[3],
      (int64_t)a[2] * b[0] + (int64_t)a[3] * b[2], (int64_t)a[2] * b[1] + (int64_t)a[3] * b[3]};
  for (int k = 0; k < 4; ++k) b[k] = (int)(r[k] % kPrime);
}
/* The user operation: inout[j] = in[j] x inout[j] for each matrix j. */
static void matrix_product(void *in, void *inout, int *len, MPI_Datatype *type) {
  (void)type;
  for (int j = 0; j + 4 <= *len; j += 4) matrix_combine((int *)in + j, (int *)inout + j);
}

/* The reduction of ranks first..last of value i, in rank order, lower ranks on the left. */
static void reference(const Reduction *r, int first, int last, int i, void *out) {
  unsigned char value[64];
  r->input(first, i, out);
  for (int rank = first + 1; rank <= last; ++rank) {
    r->input(rank, i, value);
    /* out = out op value, with out on the left: combine takes b = a op b, so swap. */
    r->combine(out, value);
    memcpy(out, value, r->element * (size_t)r->per_element);
  }
}

typedef struct {
  int size;
  int rank;
  int values; /* values in the vector */
} Job;

static size_t value_bytes(const Reduction *r) { return r->element * (size_t)r->per_element; }

static unsigned char *inputs(const Reduction *r, const Job *job, int rank) {
  unsigned char *b = check_alloc(value_bytes(r) * (size_t)job->values);
  for (int i = 0; i < job->values; ++i) r->input(rank, i, b + value_bytes(r) * (size_t)i);
  return b;
}

/* Values first_value .. first_value + n - 1 of buffer hold the reduction of ranks
   first..last. */
static void expect_values(const Reduction *r, const Job *job, const char *what, int root,
                          const unsigned char *buffer, int first_value, int n, int first,
                          int last) {
  unsigned char want[64];
  int wrong = 0, first_wrong = -1;
  for (int i = 0; i < n; ++i) {
    reference(r, first, last, first_value + i, want);
    if (memcmp(buffer + value_bytes(r) * (size_t)i, want, value_bytes(r)) != 0 && wrong++ == 0)
      first_wrong = i;
  }
  CHECK(wrong == 0, "%s %s x %d, size %d, root %d: %d values wrong, first %d", what, r->name,
        job->values, job->size, root, wrong, first_wrong);
}

static void test_reduce(const Reduction *r, const Job *job, int root) {
  size_t bytes = value_bytes(r) * (size_t)job->values;
  unsigned char *send = inputs(r, job, job->rank), *recv = filled(bytes);
  const int count = job->values * r->per_element;
  MPI_OK(MPI_Reduce(send, recv, count, r->type, r->op, root, MPI_COMM_WORLD));
  if (job->rank == root)
    expect_values(r, job, "MPI_Reduce", root, recv, 0, job->values, 0, job->size - 1);
  else
    CHECK(untouched(recv, bytes), "MPI_Reduce %s: a non-root's buffer changed", r->name);
  free(send);
  free(recv);
}

typedef int (*WholeVector)(void *, void *, int, MPI_Datatype, MPI_Op, MPI_Comm);

/* MPI_Allreduce gives every rank the reduction of all ranks, MPI_Scan rank r that of ranks 0
   to r. */
static void test_whole_vector(const Reduction *r, const Job *job, WholeVector call,
                              const char *what, int last) {
  size_t bytes = value_bytes(r) * (size_t)job->values;
  unsigned char *send = inputs(r, job, job->rank), *recv = filled(bytes);
  MPI_OK(call(send, recv, job->values * r->per_element, r->type, r->op, MPI_COMM_WORLD));
  expect_values(r, job, what, -1, recv, 0, job->values, 0, last);
  free(send);
  free(recv);
}

/* Rank i gets i % 3 + 1 parts of the vector's values, in rank order, from the front; the
   rest of the vector is reduced but given to nobody. */
static void test_reduce_scatter(const Reduction *r, const Job *job) {
  int counts[kMaxRanks], first_value[kMaxRanks], taken = 0;
  const int part = job->values / 24 > 0 ? job->values / 24 : 1;
  for (int i = 0; i < job->size; ++i) {
    first_value[i] = taken;
    int values = (i % 3 + 1) * part;
    if (taken + values > job->values) values = job->values - taken;
    counts[i] = values * r->per_element;
    taken += values;
  }
  const int mine = counts[job->rank] / r->per_element;
  size_t bytes = value_bytes(r) * (size_t)(mine + 1);
  unsigned char *send = inputs(r, job, job->rank), *recv = filled(bytes);
  MPI_OK(MPI_Reduce_scatter(send, recv, counts, r->type, r->op, MPI_COMM_WORLD));
  expect_values(r, job, "MPI_Reduce_scatter", -1, recv, first_value[job->rank], mine, 0,
                job->size - 1);
  CHECK(untouched(recv + value_bytes(r) * (size_t)mine, value_bytes(r)),
        "MPI_Reduce_scatter %s: written past the own part", r->name);
  free(send);
  free(recv);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  Job job;
  MPI_Comm_size(MPI_COMM_WORLD, &job.size);
  job.rank = g_rank;
  CHECK(job.size <= kMaxRanks, "at most %d ranks", kMaxRanks);
  MPI_Op product;
  MPI_OK(MPI_Op_create(matrix_product, 0, &product));
  const Reduction reductions[] = {
      {"MPI_SUM/MPI_INT", MPI_INT, MPI_SUM, sizeof(int), 1, sum_input, sum_combine},
      {"MPI_MAX/MPI_DOUBLE", MPI_DOUBLE, MPI_MAX, sizeof(double), 1, max_input, max_combine},
      {"MPI_PROD/MPI_LONG", MPI_LONG, MPI_PROD, sizeof(long), 1, prod_input, prod_combine},
      {"MPI_BOR/MPI_SHORT", MPI_SHORT, MPI_BOR, sizeof(short), 1, bor_input, bor_combine},
      {"MPI_MIN/MPI_FLOAT", MPI_FLOAT, MPI_MIN, sizeof(float), 1, min_input, min_combine},
      {"MPI_MAXLOC/MPI_2INT", MPI_2INT, MPI_MAXLOC, 2 * sizeof(int), 1, maxloc_input,
       maxloc_combine},
      {"matrix product/MPI_INT", MPI_INT, product, sizeof(int), 4, matrix_input, matrix_combine},
  };
  for (size_t k = 0; k < sizeof reductions / sizeof reductions[0]; ++k) {
    const Reduction *r = &reductions[k];
    /* A short vector, one of more than 128000 bytes, and a long one, which a commutative
       predefined operation combines in pieces while it arrives. */
    const int lengths[] = {3, (int)(140000 / value_bytes(r)) + 1,
                           (int)(kLongBytes / value_bytes(r)) + 7};
    for (size_t l = 0; l < sizeof lengths / sizeof lengths[0]; ++l) {
      job.values = lengths[l];
      for (int root = 0; root < job.size; ++root) test_reduce(r, &job, root);
      test_whole_vector(r, &job, MPI_Allreduce, "MPI_Allreduce", job.size - 1);
      test_reduce_scatter(r, &job);
      test_whole_vector(r, &job, MPI_Scan, "MPI_Scan", job.rank);
    }
  }
  MPI_OK(MPI_Op_free(&product));
  MPI_Finalize();
  return 0;
}
