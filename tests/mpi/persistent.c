/* Persistent requests on real ranks. Partners (ranks 2k and 2k+1) run persistent sends of
   each mode against persistent receives, started many times with MPI_Startall, with the
   datatype freed after the creating calls and the requests freed while their last start is
   still running. Then every rank runs a halo exchange around the ring of all ranks with four
   persistent requests for 100 iterations, checking every value it receives and holds. */
#include <stdlib.h>
#include <string.h>

#include "check.h"

int g_rank;

enum { kRounds = 20, kTag = 3, kHaloSteps = 100, kCells = 8, kMax = 300000 };
static const int kLengths[] = {100, 20000, 300000};

typedef int (*InitRoutine)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);
static const InitRoutine kModes[] = {MPI_Send_init, MPI_Rsend_init, MPI_Ssend_init, MPI_Bsend_init};
enum { kModeCount = sizeof kModes / sizeof kModes[0] };

/* One mode and length, `kRounds` starts: the receiver's go-ahead tells the sender that its
   receive is posted, as a ready send needs. The datatype is freed after the creating calls. */
static void exchange_mode(int partner, int mode, int length, unsigned char *data) {
  const int sender = g_rank % 2 == 0;
  MPI_Datatype bytes;
  MPI_OK(MPI_Type_contiguous(length, MPI_BYTE, &bytes));
  MPI_OK(MPI_Type_commit(&bytes));
  const int tag = kTag + mode;
  /* The sender's data send and go-ahead receive; the receiver's data receive and go-ahead. */
  MPI_Request requests[2];
  if (sender) {
    MPI_OK(kModes[mode](data, 1, bytes, partner, tag, MPI_COMM_WORLD, &requests[0]));
    MPI_OK(MPI_Recv_init(NULL, 0, MPI_BYTE, partner, 99, MPI_COMM_WORLD, &requests[1]));
  } else {
    MPI_OK(MPI_Recv_init(data, 1, bytes, partner, tag, MPI_COMM_WORLD, &requests[0]));
    MPI_OK(MPI_Send_init(NULL, 0, MPI_BYTE, partner, 99, MPI_COMM_WORLD, &requests[1]));
  }
  MPI_OK(MPI_Type_free(&bytes));
  for (int round = 0; round < kRounds; ++round) {
    MPI_Status statuses[2];
    if (sender) {
      fill(data, length, round + mode * 100);
      MPI_OK(MPI_Start(&requests[1]));
      MPI_OK(MPI_Wait(&requests[1], &statuses[1]));
      MPI_OK(MPI_Start(&requests[0]));
      if (round == kRounds - 1) {
        /* The last start is freed while it may still be running; the data stays untouched
           until the partner reports it received. */
        MPI_OK(MPI_Request_free(&requests[0]));
        MPI_OK(MPI_Start(&requests[1]));
        MPI_OK(MPI_Wait(&requests[1], &statuses[1]));
      } else {
        MPI_OK(MPI_Wait(&requests[0], &statuses[0]));
        CHECK(requests[0] != MPI_REQUEST_NULL, "a persistent request left its handle");
      }
    } else {
      /* The receive is posted before the go-ahead leaves. */
      MPI_OK(MPI_Startall(2, requests));
      MPI_OK(MPI_Waitall(2, requests, statuses));
      check_status(&statuses[0], partner, tag, length);
      const int wrong = first_wrong(data, length, round + mode * 100);
      CHECK(wrong < 0, "mode %d length %d round %d: byte %d wrong", mode, length, round, wrong);
      if (round == kRounds - 1) {
        MPI_OK(MPI_Start(&requests[1]));
        MPI_OK(MPI_Wait(&requests[1], &statuses[1]));
      }
    }
  }
  if (!sender) MPI_OK(MPI_Request_free(&requests[0]));
  MPI_OK(MPI_Request_free(&requests[1]));
}

static void pairs(int size) {
  const int partner = g_rank ^ 1;
  if (partner >= size) return;
  unsigned char *data = malloc(kMax);
  const int buffer_size = 2 * (kMax + 64);
  char *buffer = malloc((size_t)buffer_size);
  CHECK(data != NULL && buffer != NULL, "no memory");
  MPI_OK(MPI_Buffer_attach(buffer, buffer_size));
  for (int mode = 0; mode < kModeCount; ++mode)
    for (int i = 0; i < 3; ++i) exchange_mode(partner, mode, kLengths[i], data);
  void *back;
  int back_size;
  MPI_OK(MPI_Buffer_detach(&back, &back_size));
  free(buffer);
  free(data);
}

/* The value of cell i on `rank` after `step` updates. */
static int cell(int rank, int step, int i) { return rank * 100000 + step * 100 + i; }

static void halo(int size) {
  const int left = (g_rank + size - 1) % size, right = (g_rank + 1) % size;
  int field[kCells + 2]; /* field[0] and field[kCells + 1] are the halo */
  MPI_Request requests[4];
  MPI_OK(MPI_Recv_init(&field[0], 1, MPI_INT, left, 1, MPI_COMM_WORLD, &requests[0]));
  MPI_OK(MPI_Recv_init(&field[kCells + 1], 1, MPI_INT, right, 2, MPI_COMM_WORLD, &requests[1]));
  MPI_OK(MPI_Send_init(&field[1], 1, MPI_INT, left, 2, MPI_COMM_WORLD, &requests[2]));
  MPI_OK(MPI_Send_init(&field[kCells], 1, MPI_INT, right, 1, MPI_COMM_WORLD, &requests[3]));
  for (int i = 1; i <= kCells; ++i) field[i] = cell(g_rank, 0, i);
  for (int step = 0; step < kHaloSteps; ++step) {
    field[0] = field[kCells + 1] = -1;
    MPI_OK(MPI_Startall(4, requests));
    MPI_Status statuses[4];
    MPI_OK(MPI_Waitall(4, requests, statuses));
    CHECK(field[0] == cell(left, step, kCells), "step %d: left halo %d", step, field[0]);
    CHECK(field[kCells + 1] == cell(right, step, 1), "step %d: right halo %d", step,
          field[kCells + 1]);
    check_status(&statuses[0], left, 1, (int)sizeof(int));
    check_status(&statuses[1], right, 2, (int)sizeof(int));
    for (int i = 1; i <= kCells; ++i) {
      CHECK(field[i] == cell(g_rank, step, i), "step %d: cell %d is %d", step, i, field[i]);
      field[i] = cell(g_rank, step + 1, i);
    }
  }
  for (int i = 0; i < 4; ++i) MPI_OK(MPI_Request_free(&requests[i]));
}

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  int size;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  pairs(size);
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
  if (size > 1) halo(size);
  MPI_OK(MPI_Finalize());
  return 0;
}
