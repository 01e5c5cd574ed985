/* Buffered sends between partners (ranks 2k and 2k+1): the even rank fills its attached buffer
   with many MPI_Ibsend and MPI_Bsend messages of mixed sizes (short, eager and rendezvous, one
   of them strided) while its partner is slow to receive, so that room comes back only as
   transfers finish; every message arrives whole and in order, and the detach hands the buffer
   back once the last transfer is done. */
#include <stdlib.h>
#include <unistd.h>

#include "check.h"

int g_rank;

enum { kMessages = 60, kTag = 5, kStrided = 4000 };
static const int kSizes[] = {100, 20000, 300000, 7, 0, 60000};
enum { kKinds = sizeof kSizes / sizeof kSizes[0] };

/* Message i: its length and whether it goes through MPI_Bsend rather than MPI_Ibsend. */
static int length_of(int i) { return kSizes[i % kKinds]; }

static void send_all(int partner) {
  /* Room for about two rendezvous copies: the rest must wait for the partner. */
  const int size = 2 * (300000 + 64) + 5 * MPI_BSEND_OVERHEAD;
  char *buffer = malloc((size_t)size);
  unsigned char *data = malloc(300000);
  CHECK(buffer != NULL && data != NULL, "no memory");
  MPI_OK(MPI_Buffer_attach(buffer, size));
  for (int i = 0; i < kMessages; ++i) {
    const int length = length_of(i);
    fill(data, length, i);
    if (i % 4 == 3) {
      MPI_OK(MPI_Bsend(data, length, MPI_BYTE, partner, kTag, MPI_COMM_WORLD));
    } else {
      MPI_Request request;
      MPI_OK(MPI_Ibsend(data, length, MPI_BYTE, partner, kTag, MPI_COMM_WORLD, &request));
      MPI_OK(MPI_Request_free(&request));
    }
    /* The pool holds its own copy: the data may change at once. */
    fill(data, length, i + 1000);
  }
  /* Every other int of a strided layout, packed into the pool. */
  int *strided = malloc(2 * kStrided * sizeof *strided);
  CHECK(strided != NULL, "no memory");
  for (int i = 0; i < 2 * kStrided; ++i) strided[i] = i % 2 ? -1 : i / 2;
  MPI_Datatype every_other;
  MPI_OK(MPI_Type_vector(kStrided, 1, 2, MPI_INT, &every_other));
  MPI_OK(MPI_Type_commit(&every_other));
  MPI_OK(MPI_Bsend(strided, 1, every_other, partner, kTag + 1, MPI_COMM_WORLD));
  MPI_OK(MPI_Type_free(&every_other));
  void *back;
  int back_size;
  MPI_OK(MPI_Buffer_detach(&back, &back_size));
  CHECK(back == buffer && back_size == size, "detach gave %p/%d", back, back_size);
  free(strided);
  free(data);
  free(buffer);
}

static void receive_all(int partner) {
  unsigned char *data = malloc(300000);
  CHECK(data != NULL, "no memory");
  for (int i = 0; i < kMessages; ++i) {
    if (i % 15 == 0) usleep(100000); /* slow: the sender's buffer fills meanwhile */
    const int length = length_of(i);
    MPI_Status status;
    MPI_OK(MPI_Recv(data, 300000, MPI_BYTE, partner, kTag, MPI_COMM_WORLD, &status));
    check_status(&status, partner, kTag, length);
    const int wrong = first_wrong(data, length, i);
    CHECK(wrong < 0, "message %d: byte %d wrong", i, wrong);
  }
  int *ints = malloc(kStrided * sizeof *ints);
  CHECK(ints != NULL, "no memory");
  MPI_Status status;
  MPI_OK(MPI_Recv(ints, kStrided, MPI_INT, partner, kTag + 1, MPI_COMM_WORLD, &status));
  for (int i = 0; i < kStrided; ++i) CHECK(ints[i] == i, "strided %d: %d", i, ints[i]);
  free(ints);
  free(data);
}

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  int size;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int partner = g_rank ^ 1;
  if (partner < size) {
    if (g_rank % 2 == 0) {
      send_all(partner);
    } else {
      receive_all(partner);
    }
  }
  /* A buffer still attached at the end is detached by MPI_Finalize, after its last send. */
  static char last[MPI_BSEND_OVERHEAD + 64];
  MPI_OK(MPI_Buffer_attach(last, sizeof last));
  int value = g_rank;
  if (partner < size) {
    MPI_OK(MPI_Bsend(&value, 1, MPI_INT, partner, kTag + 2, MPI_COMM_WORLD));
    MPI_Status status;
    MPI_OK(MPI_Recv(&value, 1, MPI_INT, partner, kTag + 2, MPI_COMM_WORLD, &status));
    CHECK(value == partner, "got %d from %d", value, partner);
  }
  MPI_OK(MPI_Finalize());
  return 0;
}
