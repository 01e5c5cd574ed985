/* The order in which the reductions combine, not only their results. A user operation over
   MPI_CHAR records each combination as text: "(in+inout)" replaces inout, so the root's
   result spells out the whole tree. MPI_Reduce at every root, commutative and not, is
   compared with the binomial tree built here from its definition; MPI_Scan with the
   inclusive prefix in rank order. At 6 ranks the literal trees are checked as well, and
   MPI_SUM over floats at root 0 must round exactly as (a5+a4)+((a3+a2)+(a1+a0)). */
#include <stdio.h>
#include <string.h>

#include "coll_buffers.h"

int g_rank;

enum { kText = 256 };

/* inout = "(" in "+" inout ")" */
static void record(void *in, void *inout, int *len, MPI_Datatype *type) {
  (void)type;
  char combined[kText];
  const int n =
      snprintf(combined, sizeof combined, "(%s+%s)", (const char *)in, (const char *)inout);
  CHECK(n < *len, "expression too long: %s", combined);
  snprintf(inout, (size_t)*len, "%s", combined);
}

/* What relative rank rel holds once the rounds below `mask` are done: a commutative
   operation puts the partner's partial on the left, any other its own. Leaves are named by
   their rank. */
static void partial(char *out, int rel, int mask, int size, int lroot, int commute) {
  if (mask == 1) {
    snprintf(out, kText, "%d", (rel + lroot) % size);
    return;
  }
  const int half = mask / 2;
  char own[kText], partner[kText];
  partial(own, rel, half, size, lroot, commute);
  if ((rel & half) != 0 || (rel | half) >= size) {
    snprintf(out, kText, "%s", own);
    return;
  }
  partial(partner, rel | half, half, size, lroot, commute);
  const int n = snprintf(out, kText, "(%s+%s)", commute ? partner : own, commute ? own : partner);
  CHECK(n < kText, "expression too long");
}

/* The tree's result: rooted at root for a commutative operation, else at rank 0. */
static void tree(char *out, int size, int root, int commute) {
  int top = 1;
  while (top < size) top *= 2;
  partial(out, 0, top, size, commute ? root : 0, commute);
}

static void test_reduce_order(int size, int rank, MPI_Op op, int commute) {
  for (int root = 0; root < size; ++root) {
    char send[kText], recv[kText], want[kText];
    snprintf(send, sizeof send, "%d", rank);
    memset(recv, 0, sizeof recv);
    MPI_OK(MPI_Reduce(send, recv, kText, MPI_CHAR, op, root, MPI_COMM_WORLD));
    if (rank != root) {
      CHECK(recv[0] == '\0', "MPI_Reduce: a non-root's buffer changed");
      continue;
    }
    tree(want, size, root, commute);
    CHECK(strcmp(recv, want) == 0, "MPI_Reduce commute %d, size %d, root %d: %s, expected %s",
          commute, size, root, recv, want);
    if (size == 6 && root == 0) {
      const char *literal = commute ? "((5+4)+((3+2)+(1+0)))" : "(((0+1)+(2+3))+(4+5))";
      CHECK(strcmp(recv, literal) == 0, "6 ranks, root 0: %s, expected %s", recv, literal);
    }
  }
}

/* The prefix of ranks 0..rank, each once, in rank order. */
static void test_scan_order(int size, int rank, MPI_Op op) {
  char send[kText], recv[kText], flat[kText], want[kText] = "";
  snprintf(send, sizeof send, "%d", rank);
  MPI_OK(MPI_Scan(send, recv, kText, MPI_CHAR, op, MPI_COMM_WORLD));
  size_t n = 0;
  for (const char *p = recv; *p != '\0'; ++p)
    if (*p != '(' && *p != ')') flat[n++] = *p;
  flat[n] = '\0';
  for (int r = 0; r <= rank; ++r)
    snprintf(want + strlen(want), sizeof want - strlen(want), r == 0 ? "%d" : "+%d", r);
  CHECK(strcmp(flat, want) == 0, "MPI_Scan, size %d: %s", size, recv);
  if (size == 4) {
    const char *literal[] = {"0", "(0+1)", "((0+1)+2)", "((0+1)+(2+3))"};
    CHECK(strcmp(recv, literal[rank]) == 0, "MPI_Scan at 4 ranks: %s, expected %s", recv,
          literal[rank]);
  }
}

/* Values whose sum rounds differently in every grouping tried. */
static void test_float_rounding(int rank) {
  const float a[6] = {1.0f, 1e8f, -1e8f, 3.0f, 0.5f, 7.0f};
  volatile float tree_order = (a[5] + a[4]) + ((a[3] + a[2]) + (a[1] + a[0]));
  volatile float left_to_right = ((((a[0] + a[1]) + a[2]) + a[3]) + a[4]) + a[5];
  CHECK(tree_order != left_to_right, "the values do not tell the orders apart");
  float result = -1.0f;
  MPI_OK(MPI_Reduce((void *)&a[rank], &result, 1, MPI_FLOAT, MPI_SUM, 0, MPI_COMM_WORLD));
  if (rank == 0)
    CHECK(result == tree_order, "MPI_SUM of floats: %.9g, expected %.9g", result, tree_order);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  int size;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Op commutative, ordered;
  MPI_OK(MPI_Op_create(record, 1, &commutative));
  MPI_OK(MPI_Op_create(record, 0, &ordered));
  test_reduce_order(size, g_rank, commutative, 1);
  test_reduce_order(size, g_rank, ordered, 0);
  test_scan_order(size, g_rank, ordered);
  test_scan_order(size, g_rank, commutative);
  if (size == 6) test_float_rounding(g_rank);
  MPI_OK(MPI_Op_free(&commutative));
  MPI_OK(MPI_Op_free(&ordered));
  MPI_Finalize();
  return 0;
}
