/* Jobs of many ranks, where connections arrive at one rank in crowds.

     wide alltoall   MPI_Barrier, then MPI_Alltoall of one byte: the first all-to-all opens
                     every pair of ranks at once; every byte is checked.
     wide fanin      every rank but 0 sends to rank 0 at the same moment (after a barrier);
                     rank 0 takes them with MPI_ANY_SOURCE and checks each sender once.

   Each case runs `rounds` times (the second argument, default 1) in the one job; the rounds
   after the first run over the connections the first one opened. */
#include <stdlib.h>
#include <string.h>

#include "check.h"

int g_rank;

static unsigned char byte_of(int from, int to, int round) {
  return (unsigned char)(from * 31 + to * 7 + round * 13 + 1);
}

static void alltoall(int size, int round) {
  unsigned char *out = malloc((size_t)size);
  unsigned char *in = malloc((size_t)size);
  for (int to = 0; to < size; ++to) out[to] = byte_of(g_rank, to, round);
  memset(in, 0, (size_t)size);
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  MPI_OK(MPI_Alltoall(out, 1, MPI_BYTE, in, 1, MPI_BYTE, MPI_COMM_WORLD));
  for (int from = 0; from < size; ++from) {
    CHECK(in[from] == byte_of(from, g_rank, round), "round %d: byte from %d is %d, not %d", round,
          from, in[from], byte_of(from, g_rank, round));
  }
  free(out);
  free(in);
}

static void fanin(int size, int round) {
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  if (g_rank != 0) {
    int value = g_rank * 1000 + round;
    MPI_OK(MPI_Send(&value, 1, MPI_INT, 0, round, MPI_COMM_WORLD));
    return;
  }
  char *seen = calloc((size_t)size, 1);
  for (int i = 1; i < size; ++i) {
    int value = -1;
    MPI_Status status;
    MPI_OK(MPI_Recv(&value, 1, MPI_INT, MPI_ANY_SOURCE, round, MPI_COMM_WORLD, &status));
    const int from = status.MPI_SOURCE;
    CHECK(from > 0 && from < size && !seen[from], "round %d: source %d", round, from);
    CHECK(value == from * 1000 + round, "round %d: %d sent %d", round, from, value);
    seen[from] = 1;
  }
  free(seen);
}

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  int size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CHECK(argc >= 2, "usage: wide alltoall|fanin [rounds]");
  const int rounds = argc >= 3 ? atoi(argv[2]) : 1;
  const int is_fanin = strcmp(argv[1], "fanin") == 0;
  CHECK(is_fanin || strcmp(argv[1], "alltoall") == 0, "unknown case %s", argv[1]);
  for (int round = 0; round < rounds; ++round) {
    if (is_fanin) {
      fanin(size, round);
    } else {
      alltoall(size, round);
    }
  }
  MPI_OK(MPI_Finalize());
  return 0;
}
