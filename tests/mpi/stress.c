/* Every rank sends many messages of random lengths (every protocol) and random tags to
   random ranks, itself included, in standard and synchronous mode, and receives what is meant
   for it with MPI_ANY_SOURCE and MPI_ANY_TAG in three ways. Every rank knows the whole plan,
   so each message is checked against the next one its sender meant for it: tag, length and
   every byte. */
#include <stdint.h>
#include <stdlib.h>

#include "check.h"

int g_rank;

enum { kMessages = 150, kMaxLength = 428000 };

typedef struct {
  int dest, tag, length, synchronous;
} Planned;

static uint64_t next_random(uint64_t *state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}

/* Sender s's messages, the same on every rank. */
static void plan_of(int sender, int size, Planned *plan) {
  uint64_t state = 0x9e3779b97f4a7c15ull * (uint64_t)(sender + 1);
  for (int i = 0; i < kMessages; ++i) {
    Planned *p = &plan[i];
    p->dest = (int)(next_random(&state) % (uint64_t)size);
    p->tag = (int)(next_random(&state) % 1000);
    const int kind = (int)(next_random(&state) % 100);
    if (kind < 60) {
      p->length = (int)(next_random(&state) % 1024);
    } else if (kind < 90) {
      p->length = 1024 + (int)(next_random(&state) % 126000);
    } else {
      p->length = 128000 + (int)(next_random(&state) % 300000);
    }
    p->synchronous = (int)(next_random(&state) % 4) == 0;
  }
}

static int seed_of(int sender, int index) { return sender * 1000 + index; }

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  int size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);

  /* The plan of every sender, and for each sender the position of the next message it
     meant for this rank. */
  Planned *plans = malloc(sizeof(Planned) * (size_t)(size * kMessages));
  int *next = calloc((size_t)size, sizeof(int));
  int expected = 0;
  for (int s = 0; s < size; ++s) {
    plan_of(s, size, &plans[s * kMessages]);
    for (int i = 0; i < kMessages; ++i) expected += plans[s * kMessages + i].dest == g_rank;
  }

  const Planned *mine = &plans[g_rank * kMessages];
  unsigned char *outgoing[kMessages];
  MPI_Request sends[kMessages];
  for (int i = 0; i < kMessages; ++i) {
    outgoing[i] = malloc((size_t)mine[i].length + 1);
    fill(outgoing[i], mine[i].length, seed_of(g_rank, i));
    MPI_OK((mine[i].synchronous ? MPI_Issend : MPI_Isend)(outgoing[i], mine[i].length, MPI_BYTE,
                                                          mine[i].dest, mine[i].tag, MPI_COMM_WORLD,
                                                          &sends[i]));
  }

  unsigned char *buffer = malloc(kMaxLength);
  uint64_t choice = 0x2545f4914f6cdd1dull * (uint64_t)(g_rank + 1);
  for (int received = 0; received < expected; ++received) {
    MPI_Status status;
    switch (next_random(&choice) % 3) {
      case 0:
        MPI_OK(MPI_Recv(buffer, kMaxLength, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                        &status));
        break;
      case 1: {
        MPI_Request request;
        MPI_OK(MPI_Irecv(buffer, kMaxLength, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                         &request));
        MPI_OK(MPI_Wait(&request, &status));
        break;
      }
      default: {
        MPI_Status probed;
        MPI_OK(MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &probed));
        MPI_OK(MPI_Recv(buffer, probed.count, MPI_BYTE, probed.MPI_SOURCE, probed.MPI_TAG,
                        MPI_COMM_WORLD, &status));
        check_status(&status, probed.MPI_SOURCE, probed.MPI_TAG, probed.count);
      }
    }
    const int source = status.MPI_SOURCE;
    CHECK(source >= 0 && source < size, "source %d", source);
    /* The sender's next message for this rank. */
    int index = next[source];
    while (index < kMessages && plans[source * kMessages + index].dest != g_rank) ++index;
    CHECK(index < kMessages, "one message too many from %d", source);
    next[source] = index + 1;
    const Planned *p = &plans[source * kMessages + index];
    check_status(&status, source, p->tag, p->length);
    CHECK(status.MPI_ERROR == MPI_SUCCESS, "status error %d", status.MPI_ERROR);
    const int wrong = first_wrong(buffer, p->length, seed_of(source, index));
    CHECK(wrong < 0, "message %d from %d: byte %d of %d differs", index, source, wrong, p->length);
  }

  MPI_Status statuses[kMessages];
  MPI_OK(MPI_Waitall(kMessages, sends, statuses));
  for (int i = 0; i < kMessages; ++i) {
    CHECK(sends[i] == MPI_REQUEST_NULL, "send %d not freed", i);
    free(outgoing[i]);
  }
  free(buffer);
  free(next);
  free(plans);
  MPI_OK(MPI_Finalize());
  printf("rank %d: %d messages checked\n", g_rank, expected);
  return 0;
}
