/* Two ranks: every send mode through every protocol with data and status checked, the
   combined calls, a synchronous send that completes only once it is matched, the array
   completion routines across processes, cancel, truncation, a send freed in flight and the
   failure path of MPI_Sendrecv. */
#include <stdlib.h>
#include <string.h>

#include "check.h"

/* Plays both halves of each exchange: the two ranks call the same functions in the same order from
   main, and each function branches on g_rank or addresses peer. Contents come from fill with a
   seed that both sides can work out, so first_wrong can check a message without a second copy.
   Most functions share send_buf and recv_buf, so a function must be done with its transfers before
   the next one overwrites them. Each function keeps to its own range of tags, which stops a
   message from matching a receive of another step. */
int g_rank;
static int peer;

/* kLarge, 1048576 bytes, is the longest transfer and sets the size of the shared buffers. */
enum { kShort = 100, kEager = 20000, kRendezvous = 300000, kLarge = 1 << 20 };
static const int kLengths[] = {0, kShort, kEager, kRendezvous};
enum { kLengthCount = sizeof kLengths / sizeof kLengths[0] };

/* The buffer is a plain void * even for sends, as in the MPI 1 bindings, so that the library's
   routines fit these types without a cast. */
typedef int (*Blocking)(void *, int, MPI_Datatype, int, int, MPI_Comm);
typedef int (*Nonblocking)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

/* Each row sets exactly one of send and start; send_modes tests send for NULL to choose between a
   blocking call and a start followed by MPI_Wait. */
static const struct {
  const char *name;
  Blocking send;
  Nonblocking start;
} kModes[] = {
    {"MPI_Send", MPI_Send, NULL},     {"MPI_Rsend", MPI_Rsend, NULL},
    {"MPI_Ssend", MPI_Ssend, NULL},   {"MPI_Isend", NULL, MPI_Isend},
    {"MPI_Irsend", NULL, MPI_Irsend}, {"MPI_Issend", NULL, MPI_Issend},
};
enum { kModeCount = sizeof kModes / sizeof kModes[0] };

static unsigned char *send_buf, *recv_buf;

/* Rank 0 sends in each mode; rank 1 posts its receive first and says so, so that a ready
   send finds it. */
static void send_modes(void) {
  for (int m = 0; m < kModeCount; ++m) {
    for (int l = 0; l < kLengthCount; ++l) {
      /* Every combination has its own tag, which is also the fill seed: MPI_Issend (m = 5) with
         300000 bytes (l = 3) uses 53. More than ten lengths would make the tags of neighbouring
         modes overlap. */
      const int length = kLengths[l], tag = 10 * m + l;
      MPI_Status status;
      if (g_rank == 0) {
        /* The empty message is rank 1's word that its receive is posted. A ready send started
           before that would be erroneous. */
        MPI_OK(MPI_Recv(NULL, 0, MPI_BYTE, 1, tag, MPI_COMM_WORLD, &status));
        fill(send_buf, length, tag);
        if (kModes[m].send != NULL) {
          MPI_OK(kModes[m].send(send_buf, length, MPI_BYTE, 1, tag, MPI_COMM_WORLD));
        } else {
          MPI_Request request;
          MPI_OK(kModes[m].start(send_buf, length, MPI_BYTE, 1, tag, MPI_COMM_WORLD, &request));
          MPI_OK(MPI_Wait(&request, &status));
          CHECK(request == MPI_REQUEST_NULL, "%s: the request is freed", kModes[m].name);
        }
      } else {
        MPI_Request request;
        /* Clears what the previous round left and puts a guard byte just after the message; for
           length 0 the guard is byte 0. */
        memset(recv_buf, 0xEE, (size_t)length + 1);
        /* Must come before the go-ahead below, or the ready modes could find no receive. */
        MPI_OK(MPI_Irecv(recv_buf, length, MPI_BYTE, 0, tag, MPI_COMM_WORLD, &request));
        MPI_OK(MPI_Send(NULL, 0, MPI_BYTE, 0, tag, MPI_COMM_WORLD));
        MPI_OK(MPI_Wait(&request, &status));
        check_status(&status, 0, tag, length);
        const int wrong = first_wrong(recv_buf, length, tag);
        CHECK(wrong < 0, "%s of %d bytes: byte %d differs", kModes[m].name, length, wrong);
        CHECK(recv_buf[length] == 0xEE, "%s wrote past %d bytes", kModes[m].name, length);
      }
    }
  }
}

/* A message that arrives before its receive: probed, then received with wildcards. */
static void unexpected_messages(void) {
  for (int l = 0; l < kLengthCount; ++l) {
    const int length = kLengths[l], tag = 100 + l;
    MPI_Status status;
    if (g_rank == 0) {
      fill(send_buf, length, tag);
      MPI_OK(MPI_Send(send_buf, length, MPI_BYTE, 1, tag, MPI_COMM_WORLD));
    } else {
      /* Returns only once a message with this tag can be received, and leaves it queued, so the
         receive below is certain to be posted late. */
      MPI_OK(MPI_Probe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, &status));
      check_status(&status, 0, tag, length);
      /* Rank 0 may already have sent the next length. MPI keeps messages from one sender in order,
         so the wildcards still take the one just probed. */
      MPI_OK(MPI_Recv(recv_buf, length, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                      &status));
      check_status(&status, 0, tag, length);
      CHECK(first_wrong(recv_buf, length, tag) < 0, "unexpected %d bytes differ", length);
    }
  }
}

/* Rank 1 posts the receive only when told to, after rank 0 has tested its synchronous send
   a few times: it must not have completed before. */
static void synchronous_send(void) {
  int value = 7, go = 1;
  MPI_Status status;
  if (g_rank == 0) {
    MPI_Request request;
    /* Starts at 1 so that a call which never writes the flag fails the check. */
    int flag = 1;
    MPI_OK(MPI_Issend(&value, 1, MPI_INT, 1, 200, MPI_COMM_WORLD, &request));
    for (int i = 0; i < 10; ++i) {
      MPI_OK(MPI_Test(&request, &flag, &status));
      CHECK(flag == 0, "MPI_Issend completed before its receive was posted");
    }
    /* Only this message lets rank 1 go on to the receive that matches tag 200, so none of the
       tests above could rightly succeed. */
    MPI_OK(MPI_Send(&go, 1, MPI_INT, 1, 201, MPI_COMM_WORLD));
    MPI_OK(MPI_Wait(&request, &status));
  } else {
    MPI_OK(MPI_Recv(&go, 1, MPI_INT, 0, 201, MPI_COMM_WORLD, &status));
    MPI_OK(MPI_Recv(&value, 1, MPI_INT, 0, 200, MPI_COMM_WORLD, &status));
    CHECK(value == 7, "synchronous message %d", value);
  }
}

/* Both ranks send and receive at the same time, which could deadlock with two plain blocking sends
   of rendezvous length. The seeds depend on the rank, so a rank that got its own data back from
   its partner would be expecting another seed. */
static void combined_calls(void) {
  MPI_Status status;
  for (int l = 0; l < kLengthCount; ++l) {
    const int length = kLengths[l];
    /* With the partner. */
    fill(send_buf, length, g_rank + l);
    MPI_OK(MPI_Sendrecv(send_buf, length, MPI_BYTE, peer, 300 + l, recv_buf, length, MPI_BYTE, peer,
                        300 + l, MPI_COMM_WORLD, &status));
    check_status(&status, peer, 300 + l, length);
    /* For l = 2, rank 0 sends seed 2 and expects seed 3, and rank 1 the reverse. */
    CHECK(first_wrong(recv_buf, length, peer + l) < 0, "MPI_Sendrecv of %d bytes", length);
    /* With itself. */
    MPI_OK(MPI_Sendrecv(send_buf, length, MPI_BYTE, g_rank, 310 + l, recv_buf, length, MPI_BYTE,
                        g_rank, 310 + l, MPI_COMM_WORLD, &status));
    check_status(&status, g_rank, 310 + l, length);
    /* send_buf still holds seed g_rank + l from the exchange with the partner, whereas recv_buf
       held the partner's seed until this call. */
    CHECK(first_wrong(recv_buf, length, g_rank + l) < 0, "MPI_Sendrecv to itself");
    /* In place. */
    fill(recv_buf, length, 50 + g_rank);
    /* The one buffer is both source and target: rank 0 puts in seed 50 and must find seed 51
       afterwards. */
    MPI_OK(MPI_Sendrecv_replace(recv_buf, length, MPI_BYTE, peer, 320 + l, peer, 320 + l,
                                MPI_COMM_WORLD, &status));
    check_status(&status, peer, 320 + l, length);
    CHECK(first_wrong(recv_buf, length, 50 + peer) < 0, "MPI_Sendrecv_replace of %d", length);
  }
}

/* Four messages of mixed lengths, sent in reverse order: the receiver completes them with
   MPI_Waitsome, then the other way round with MPI_Waitany, the sender with MPI_Testall. */
static void many_requests(int receiver, int base) {
  enum { kCount = 4 };
  static const int lengths[kCount] = {kShort, kRendezvous, kEager, kRendezvous};
  MPI_Request requests[kCount];
  MPI_Status statuses[kCount];
  unsigned char *buffers[kCount];
  /* All four transfers are in flight together, so each needs a buffer of its own until its request
     completes. */
  for (int i = 0; i < kCount; ++i) buffers[i] = malloc((size_t)lengths[i]);
  if (g_rank == receiver) {
    for (int i = 0; i < kCount; ++i)
      MPI_OK(MPI_Irecv(buffers[i], lengths[i], MPI_BYTE, peer, base + i, MPI_COMM_WORLD,
                       &requests[i]));
    int done = 0, seen[kCount] = {0};
    while (done < kCount) {
      int indices[kCount], outcount = 0;
      if (base == 400) {
        MPI_OK(MPI_Waitsome(kCount, requests, &outcount, indices, statuses));
      } else {
        /* The single result goes into slot 0, so that the loop below serves both routines. */
        MPI_OK(MPI_Waitany(kCount, requests, &indices[0], &statuses[0]));
        outcount = 1;
      }
      CHECK(outcount > 0, "nothing completed");
      for (int k = 0; k < outcount; ++k) {
        /* Statuses run parallel to indices, not to requests: if indices is {2, 0}, statuses[0]
           belongs to request 2. Hence k for the status and i for everything else. */
        const int i = indices[k];
        CHECK(!seen[i], "request %d reported twice", i);
        seen[i] = 1;
        check_status(&statuses[k], peer, base + i, lengths[i]);
        CHECK(first_wrong(buffers[i], lengths[i], base + i) < 0, "message %d differs", i);
        CHECK(requests[i] == MPI_REQUEST_NULL, "request %d not freed", i);
      }
      done += outcount;
    }
    int index = 0;
    /* With every handle null there is nothing to wait for, so the call must return at once with
       MPI_UNDEFINED. */
    MPI_OK(MPI_Waitany(kCount, requests, &index, &statuses[0]));
    CHECK(index == MPI_UNDEFINED, "an array of null requests gave index %d", index);
  } else {
    /* Tags leave as base + 3 down to base, against the order of the posted receives, so matching
       has to go by tag. */
    for (int i = kCount - 1; i >= 0; --i) {
      fill(buffers[i], lengths[i], base + i);
      MPI_OK(MPI_Isend(buffers[i], lengths[i], MPI_BYTE, peer, base + i, MPI_COMM_WORLD,
                       &requests[i]));
    }
    /* The flag turns true only when all four sends are complete, and until then the buffers may
       not be freed. */
    int flag = 0;
    while (!flag) MPI_OK(MPI_Testall(kCount, requests, &flag, statuses));
  }
  for (int i = 0; i < kCount; ++i) free(buffers[i]);
}

static void cancel_and_truncation(void) {
  MPI_Status status;
  if (g_rank == 1) {
    int value = 3, flag = 0;
    MPI_Request request;
    MPI_OK(MPI_Irecv(&value, 1, MPI_INT, 0, 500, MPI_COMM_WORLD, &request));
    /* No message with tag 500 is ever sent, so the cancel cannot lose a race against a match. */
    MPI_OK(MPI_Cancel(&request));
    /* A cancelled request still has to be completed; this call frees it and fills the status that
       MPI_Test_cancelled reads. */
    MPI_OK(MPI_Wait(&request, &status));
    MPI_OK(MPI_Test_cancelled(&status, &flag));
    CHECK(flag == 1 && value == 3, "the receive was not cancelled");

    int one = 0;
    /* Under the default fatal handler the expected error would end the job; it is put back right
       after the call so that later errors are fatal again. */
    MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    const int code = MPI_Recv(&one, 1, MPI_INT, 0, 501, MPI_COMM_WORLD, &status);
    MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
    int error_class = 0;
    /* Error codes are up to the implementation, so only the class can be compared with a standard
       constant. */
    MPI_Error_class(code, &error_class);
    CHECK(error_class == MPI_ERR_TRUNCATE, "a longer message gave class %d", error_class);
    /* Rank 0 sends two ints, 8 bytes, into room for one: the first, 41, must arrive, and count
       gives the 4 bytes stored. */
    CHECK(one == 41 && status.count == 4, "the part that fits: %d, %d bytes", one, status.count);
  } else {
    int two[2] = {41, 42};
    MPI_OK(MPI_Send(two, 2, MPI_INT, 1, 501, MPI_COMM_WORLD));
  }
}

/* A rendezvous send freed while in flight still delivers its message. */
static void freed_in_flight(void) {
  MPI_Status status;
  int reply = 0;
  if (g_rank == 0) {
    MPI_Request request;
    fill(send_buf, kLarge, 600);
    MPI_OK(MPI_Isend(send_buf, kLarge, MPI_BYTE, 1, 600, MPI_COMM_WORLD, &request));
    /* Afterwards there is no handle to wait on, so rank 0 can't learn from MPI when send_buf is
       free again. */
    MPI_OK(MPI_Request_free(&request));
    CHECK(request == MPI_REQUEST_NULL, "the freed request is not null");
    /* The reply stands in for the missing completion: rank 1 sends it after checking the data, and
       only then may send_buf be reused or freed. */
    MPI_OK(MPI_Recv(&reply, 1, MPI_INT, 1, 601, MPI_COMM_WORLD, &status));
  } else {
    MPI_OK(MPI_Recv(recv_buf, kLarge, MPI_BYTE, 0, 600, MPI_COMM_WORLD, &status));
    check_status(&status, 0, 600, kLarge);
    CHECK(first_wrong(recv_buf, kLarge, 600) < 0, "the freed send's data differs");
    MPI_OK(MPI_Send(&reply, 1, MPI_INT, 0, 601, MPI_COMM_WORLD));
  }
}

/* MPI_Sendrecv whose send fails leaves no receive behind: a matching message sent after the
   call goes to a later receive, and the first receive buffer stays as it was. */
static void sendrecv_failure(void) {
  MPI_Status status;
  int token = 0;
  if (g_rank == 1) {
    int sent = 5, untouched = -1, later = 0;
    MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    /* In a world of two, rank 2 does not exist, so the send half fails while the receive half is
       valid. */
    const int code = MPI_Sendrecv(&sent, 1, MPI_INT, 2, 700, &untouched, 1, MPI_INT, 0, 700,
                                  MPI_COMM_WORLD, &status);
    MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
    int error_class = 0;
    MPI_Error_class(code, &error_class);
    CHECK(error_class == MPI_ERR_RANK, "a bad destination gave class %d", error_class);
    /* Rank 0 sends its tag 700 message only after this token, so that message can't arrive during
       the failing call. */
    MPI_OK(MPI_Send(&token, 1, MPI_INT, 0, 701, MPI_COMM_WORLD));
    /* Same source and tag as the abandoned receive. Had that one stayed posted, it would come
       first in matching order and take the 123 into untouched. */
    MPI_OK(MPI_Recv(&later, 1, MPI_INT, 0, 700, MPI_COMM_WORLD, &status));
    CHECK(later == 123, "the later message %d", later);
    CHECK(untouched == -1, "the abandoned receive's buffer became %d", untouched);
  } else {
    int value = 123;
    MPI_OK(MPI_Recv(&token, 1, MPI_INT, 1, 701, MPI_COMM_WORLD, &status));
    MPI_OK(MPI_Send(&value, 1, MPI_INT, 1, 700, MPI_COMM_WORLD));
  }
}

int main(int argc, char **argv) {
  MPI_OK(MPI_Init(&argc, &argv));
  int size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CHECK(size == 2, "run on two ranks, not %d", size);
  /* Maps 0 to 1 and 1 to 0, which holds only for the two ranks checked above. */
  peer = 1 - g_rank;
  send_buf = malloc(kLarge + 1);
  recv_buf = malloc(kLarge + 1);
  send_modes();
  unexpected_messages();
  synchronous_send();
  combined_calls();
  /* The two calls swap the receiver, so each rank takes both roles and each completion routine is
     used once. */
  many_requests(0, 400);
  many_requests(1, 410);
  cancel_and_truncation();
  freed_in_flight();
  sendrecv_failure();
  free(send_buf);
  free(recv_buf);
  MPI_OK(MPI_Finalize());
  /* g_rank is an ordinary variable and stays valid after MPI_Finalize; one rank prints so that the
     line appears once. */
  if (g_rank == 0) printf("pair: all checks passed\n");
  return 0;
}
