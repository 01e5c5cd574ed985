/* Failures of the collectives under MPI_ERRORS_RETURN, at the job's size:
   - an operation that does not support the datatype (MPI_SUM over MPI_LONG_LONG_INT): the
     ranks that combined something return 329, the leaves 0, and the results hold what the
     combinations left unchanged;
   - roots out of range, negative counts of MPI_Reduce_scatter: every rank fails alike,
     before anything is sent;
   - any collective over an intercommunicator: 325 under the binding's name, the handler
     called once;
   - a failing receive at the root of MPI_Gatherv, and a failing post in MPI_Alltoallv: the
     call returns the failure, and the root's own block has still arrived.
   The last two leave messages behind on purpose, so they come last. */
#include <stdio.h>
#include <string.h>

#include "coll_buffers.h"

int g_rank;

enum { kMaxRanks = 16, kValues = 3 };

static int error_class(int code) {
  int cls = -1;
  MPI_Error_class(code, &cls);
  return cls;
}

/* A rank of the reduce tree combines when its relative rank is even and has a partner. */
static int combines(int rank, int root, int size) {
  const int relative = (rank - root + size) % size;
  return relative % 2 == 0 && relative + 1 < size;
}

static void inputs(long long *v, int rank) {
  for (int i = 0; i < kValues; ++i) v[i] = 1000LL * rank + i;
}

static void expect_inputs_of(const long long *got, int rank, const char *what) {
  long long want[kValues];
  inputs(want, rank);
  CHECK(memcmp(got, want, sizeof want) == 0, "%s: result is not rank %d's input", what, rank);
}

static void test_unsupported_operation(int size, int rank) {
  long long send[kValues], recv[kValues];
  inputs(send, rank);
  for (int root = 0; root < size; ++root) {
    memset(recv, 0, sizeof recv);
    const int code =
        MPI_Reduce(send, recv, kValues, MPI_LONG_LONG_INT, MPI_SUM, root, MPI_COMM_WORLD);
    const int want = combines(rank, root, size) ? 329 : MPI_SUCCESS;
    CHECK(code == want, "MPI_Reduce root %d of %d: %d, expected %d", root, size, code, want);
    if (rank == root) expect_inputs_of(recv, root, "MPI_Reduce");
  }

  memset(recv, 0, sizeof recv);
  int code = MPI_Allreduce(send, recv, kValues, MPI_LONG_LONG_INT, MPI_SUM, MPI_COMM_WORLD);
  CHECK(code == (combines(rank, 0, size) ? 329 : 0), "MPI_Allreduce at %d of %d: %d", rank, size,
        code);
  expect_inputs_of(recv, 0, "MPI_Allreduce");

  /* Each rank gets one value of the vector reduced at rank 0, which is rank 0's input. */
  long long vector[kMaxRanks], mine = -1;
  int counts[kMaxRanks];
  for (int i = 0; i < size; ++i) {
    vector[i] = 1000LL * rank + i;
    counts[i] = 1;
  }
  code = MPI_Reduce_scatter(vector, &mine, counts, MPI_LONG_LONG_INT, MPI_SUM, MPI_COMM_WORLD);
  CHECK(code == (combines(rank, 0, size) ? 329 : 0), "MPI_Reduce_scatter at %d: %d", rank, code);
  CHECK(mine == rank, "MPI_Reduce_scatter: %lld, expected rank 0's value %d", mine, rank);

  /* Every rank but 0 receives in the scan. */
  memset(recv, 0, sizeof recv);
  code = MPI_Scan(send, recv, kValues, MPI_LONG_LONG_INT, MPI_SUM, MPI_COMM_WORLD);
  CHECK(code == (rank > 0 ? 329 : 0), "MPI_Scan at %d: %d", rank, code);
  expect_inputs_of(recv, rank, "MPI_Scan");
}

static void expect_class(const char *what, int code, int cls) {
  CHECK(error_class(code) == cls, "%s: class %d, expected %d", what, error_class(code), cls);
}

static void test_refusals(int size) {
  int a[kMaxRanks] = {0}, b[kMaxRanks] = {0}, counts[kMaxRanks], displs[kMaxRanks];
  for (int i = 0; i < size; ++i) {
    counts[i] = 1;
    displs[i] = i;
  }
  /* One call at a time: every rank must make them in the same order. */
  expect_class("MPI_Gather root = size",
               MPI_Gather(a, 1, MPI_INT, b, 1, MPI_INT, size, MPI_COMM_WORLD), MPI_ERR_ROOT);
  expect_class("MPI_Gatherv root -1",
               MPI_Gatherv(a, 1, MPI_INT, b, counts, displs, MPI_INT, -1, MPI_COMM_WORLD),
               MPI_ERR_ROOT);
  expect_class("MPI_Scatter root = size",
               MPI_Scatter(a, 1, MPI_INT, b, 1, MPI_INT, size, MPI_COMM_WORLD), MPI_ERR_ROOT);
  expect_class("MPI_Scatterv root -1",
               MPI_Scatterv(a, counts, displs, MPI_INT, b, 1, MPI_INT, -1, MPI_COMM_WORLD),
               MPI_ERR_ROOT);
  expect_class("MPI_Reduce root = size, count 0",
               MPI_Reduce(a, b, 0, MPI_INT, MPI_SUM, size, MPI_COMM_WORLD), MPI_ERR_ROOT);
  expect_class("MPI_Reduce with an invalid operation",
               MPI_Reduce(a, b, 1, MPI_INT, MPI_INT, 0, MPI_COMM_WORLD), MPI_ERR_OP);
  expect_class("MPI_Scan with an invalid operation",
               MPI_Scan(a, b, 1, MPI_INT, MPI_OP_NULL, MPI_COMM_WORLD), MPI_ERR_OP);
  expect_class("MPI_Reduce count 0, invalid operation",
               MPI_Reduce(a, b, 0, MPI_INT, MPI_INT, 0, MPI_COMM_WORLD), MPI_SUCCESS);

  /* A pair with padding is no failure: it is copied element by element. */
  struct {
    double value;
    int index;
  } pairs[2] = {{1.0, 0}, {2.0, 1}}, out[2];
  expect_class("MPI_DOUBLE_INT in MPI_Allreduce",
               MPI_Allreduce(pairs, out, 2, MPI_DOUBLE_INT, MPI_MAXLOC, MPI_COMM_WORLD),
               MPI_SUCCESS);
  CHECK(out[1].value == 2.0 && out[1].index == 1, "MPI_MAXLOC over MPI_DOUBLE_INT");

  /* The first negative count is reported, with its index, at every rank. */
  if (size >= 2) {
    for (int i = 0; i < size; ++i) counts[i] = i == 1 ? -1 : i == size - 1 ? -5 : 2;
    const int code = MPI_Reduce_scatter(a, b, counts, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    CHECK(error_class(code) == MPI_ERR_COUNT &&
              strcmp(text, "Invalid count argument: count[1] is -1") == 0,
          "MPI_Reduce_scatter with a negative count: %d, %s", code, text);
  }
  for (int i = 0; i < size; ++i) counts[i] = 0;
  b[0] = 77;
  CHECK(MPI_Reduce_scatter(a, b, counts, MPI_INT, MPI_SUM, MPI_COMM_WORLD) == MPI_SUCCESS &&
            b[0] == 77,
        "MPI_Reduce_scatter with no data");
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
}

static int handler_calls = 0;
static char handler_routine[64];

static void count_failure(MPI_Comm *comm, int *code, char *routine, char *file, int *line) {
  (void)comm, (void)code, (void)file, (void)line;
  ++handler_calls;
  snprintf(handler_routine, sizeof handler_routine, "%s", routine);
}

static void expect_refused_once(const char *routine, int code) {
  CHECK(code == 325, "%s over an intercommunicator: %d", routine, code);
  CHECK(handler_calls == 1 && strcmp(handler_routine, routine) == 0,
        "%s: the handler was called %d times, last under %s", routine, handler_calls,
        handler_routine);
  handler_calls = 0;
}

/* Evens and odds, joined by an intercommunicator with a handler that counts its calls. */
static void test_intercommunicator(int size, int rank) {
  if (size < 2) return;
  MPI_Comm half, inter;
  MPI_Errhandler counting;
  MPI_OK(MPI_Comm_split(MPI_COMM_WORLD, rank % 2, rank, &half));
  MPI_OK(MPI_Intercomm_create(half, 0, MPI_COMM_WORLD, rank % 2 ? 0 : 1, 5, &inter));
  MPI_OK(MPI_Errhandler_create(count_failure, &counting));
  MPI_OK(MPI_Errhandler_set(inter, counting));
  int a[kMaxRanks] = {0}, b[kMaxRanks] = {0};
  expect_refused_once("MPI_BARRIER", MPI_Barrier(inter));
  expect_refused_once("MPI_BCAST", MPI_Bcast(a, 1, MPI_INT, 0, inter));
  expect_refused_once("MPI_ALLTOALL", MPI_Alltoall(a, 1, MPI_INT, b, 1, MPI_INT, inter));
  expect_refused_once("MPI_REDUCE", MPI_Reduce(a, b, 1, MPI_INT, MPI_SUM, 0, inter));
  expect_refused_once("MPI_SCAN", MPI_Scan(a, b, 1, MPI_INT, MPI_SUM, inter));
  MPI_OK(MPI_Errhandler_free(&counting));
  MPI_OK(MPI_Comm_free(&inter));
  MPI_OK(MPI_Comm_free(&half));
}

/* The root's receive from rank 0 fails (a negative count there); its own block still
   arrives, and the call returns the failure instead of hanging on its own send. */
static void test_failing_gather_root(int size, int rank) {
  if (size < 2) return;
  const int root = size - 1;
  int counts[kMaxRanks], displs[kMaxRanks], recv[kMaxRanks * 2], send[2] = {100 + rank, 200 + rank};
  for (int i = 0; i < size; ++i) {
    counts[i] = i == 0 ? -1 : 2;
    displs[i] = 2 * i;
  }
  for (int i = 0; i < 2 * size; ++i) recv[i] = -7;
  const int code =
      MPI_Gatherv(send, 2, MPI_INT, recv, counts, displs, MPI_INT, root, MPI_COMM_WORLD);
  if (rank == root) {
    CHECK(error_class(code) == MPI_ERR_COUNT, "MPI_Gatherv at the root: %d", code);
    CHECK(recv[2 * root] == 100 + root && recv[2 * root + 1] == 200 + root,
          "the root's own block did not arrive: %d %d", recv[2 * root], recv[2 * root + 1]);
  } else {
    CHECK(code == MPI_SUCCESS, "MPI_Gatherv at rank %d: %d", rank, code);
  }
}

/* Every rank's receive from the last rank is refused (a negative count): the posts before
   it are cancelled or completed, and the refusal comes back. */
static void test_failing_alltoall_post(int size, int rank) {
  int sendcounts[kMaxRanks], recvcounts[kMaxRanks], displs[kMaxRanks];
  int send[kMaxRanks], recv[kMaxRanks];
  for (int i = 0; i < size; ++i) {
    sendcounts[i] = 1;
    recvcounts[i] = i == size - 1 ? -1 : 1;
    displs[i] = i;
    send[i] = rank * 100 + i;
    recv[i] = -7;
  }
  const int code = MPI_Alltoallv(send, sendcounts, displs, MPI_INT, recv, recvcounts, displs,
                                 MPI_INT, MPI_COMM_WORLD);
  CHECK(error_class(code) == MPI_ERR_COUNT, "MPI_Alltoallv with a refused post: %d", code);
  /* Whatever arrived before the return is the right block; nothing arrives after it. */
  for (int i = 0; i < size - 1; ++i)
    CHECK(recv[i] == -7 || recv[i] == i * 100 + rank, "block %d: %d", i, recv[i]);
  int before[kMaxRanks];
  memcpy(before, recv, sizeof before);
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  CHECK(memcmp(before, recv, sizeof before) == 0, "a block arrived after the return");
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  int size;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_OK(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN));
  CHECK(size <= kMaxRanks, "at most %d ranks", kMaxRanks);
  test_unsupported_operation(size, g_rank);
  test_refusals(size);
  test_intercommunicator(size, g_rank);
  test_failing_gather_root(size, g_rank);
  test_failing_alltoall_post(size, g_rank);
  MPI_Finalize();
  return 0;
}
