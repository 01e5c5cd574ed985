// Persistent requests in a job of one process: every send mode started many times against a
// persistent receive, refused starts that leave the running one intact, the references a
// request holds, freeing while active, and the buffered form's block across starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mpi/comm/communicator.h"
#include "mpi/pt2pt/completion.h"
#include "pt2pt_fixture.h"

namespace {

using Persistent = Pt2pt;
using InitRoutine = int (*)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

// All four init routines share the InitRoutine signature, so one loop can run them; the name only
// labels the trace of a failure.
struct Mode {
  const char *name;
  InitRoutine init;
};
const Mode kModes[] = {
    {"MPI_Send_init", MPI_Send_init},
    {"MPI_Rsend_init", MPI_Rsend_init},
    {"MPI_Ssend_init", MPI_Ssend_init},
    {"MPI_Bsend_init", MPI_Bsend_init},
};

// Detaches at the end of its scope, before the buffer goes.
struct AttachedBuffer {
  // The library keeps the address passed to the attach, so bytes gets its full size first and must
  // not be resized while it is attached.
  explicit AttachedBuffer(int size) : bytes(static_cast<size_t>(size)) {
    EXPECT_EQ(MPI_Buffer_attach(bytes.data(), size), 0);
  }
  // By the MPI standard a detach blocks until the buffered messages have gone out, so a test has
  // to let its buffered sends finish before this scope ends.
  ~AttachedBuffer() {
    void *back;
    int size;
    EXPECT_EQ(MPI_Buffer_detach(&back, &size), 0);
  }
  std::vector<unsigned char> bytes;
};

TEST_F(Persistent, EveryModeStartedManyTimesDeliversEachRound) {
  // Only the MPI_Bsend_init passes draw on this buffer. Its 300064 bytes cover the longest message
  // and its overhead, but not all three lengths together (100 + 20000 + 300000 = 320100), so each
  // pass has to free its request before the next length is bound.
  AttachedBuffer attached(kRendezvous + 64);
  for (const Mode &mode : kModes) {
    for (const int length : {kShort, kEager, kRendezvous}) {
      SCOPED_TRACE(testing::Message() << mode.name << " of " << length);
      std::vector<unsigned char> out(static_cast<size_t>(length)), in(out.size());
      MPI_Request requests[2];
      // Buffers, length and tag are bound once per length, outside the round loop; later rounds
      // change nothing but the bytes in out.
      ASSERT_EQ(MPI_Recv_init(in.data(), length, MPI_BYTE, 0, 8, MPI_COMM_WORLD, &requests[0]), 0);
      ASSERT_EQ(mode.init(out.data(), length, MPI_BYTE, 0, 8, MPI_COMM_WORLD, &requests[1]), 0);
      for (int round = 0; round < 4; ++round) {
        // The seed shifts every byte by 7 per round, so the first byte is 0, 7, 14, 21; data left
        // in the receive buffer by an earlier round cannot pass the comparison.
        const std::vector<unsigned char> data = pattern(length, round);
        std::copy(data.begin(), data.end(), out.begin());  // in place: the request holds it
        // The receive goes first, so that a ready send finds it posted.
        ASSERT_EQ(MPI_Startall(2, requests), 0);
        MPI_Status statuses[2];
        ASSERT_EQ(MPI_Waitall(2, requests, statuses), 0);
        EXPECT_EQ(in, pattern(length, round)) << "round " << round;
        EXPECT_EQ(statuses[0].count, length);
        // Completion makes a persistent request inactive but keeps its handle, which is what
        // allows the next round to start it again.
        EXPECT_EQ(MPIR_Persistent_active(requests[0]), 0);
        EXPECT_EQ(MPIR_Persistent_active(requests[1]), 0);
      }
      ASSERT_EQ(MPI_Request_free(&requests[0]), 0);
      ASSERT_EQ(MPI_Request_free(&requests[1]), 0);
      EXPECT_EQ(requests[1], MPI_REQUEST_NULL);
    }
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Persistent, StartingAnActiveRequestIsRefusedAndTheFirstStartGoesOn) {
  int in = 0, out = 31;
  MPI_Request recv, send;
  ASSERT_EQ(MPI_Recv_init(&in, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Start(&recv), 0);
  // The refusal must come before anything in the posted receive is touched: the send below still
  // delivers 31 to it, and its wait succeeds.
  EXPECT_EQ(MPI_Start(&recv), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_START", MPI_COMM_WORLD);
  ASSERT_EQ(MPI_Send_init(&out, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Start(&send), 0);
  MPI_Status status;
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  EXPECT_EQ(in, 31);
  EXPECT_EQ(status.MPI_TAG, 2);
  ASSERT_EQ(MPI_Wait(&send, &status), 0);
  // Startall over three requests whose second is active: the first starts, the third not.
  MPI_Request three[3];
  // The tags 10, 11 and 12 match no send in this test, so a started receive stays active until it
  // is cancelled.
  int values[3] = {};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(MPI_Recv_init(&values[i], 1, MPI_INT, 0, 10 + i, MPI_COMM_WORLD, &three[i]), 0);
  ASSERT_EQ(MPI_Start(&three[1]), 0);
  // The array is worked through in order and a refusal undoes nothing: request 0 stays started,
  // request 1 keeps its earlier start and request 2 is never reached.
  EXPECT_EQ(MPI_Startall(3, three), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_STARTALL", MPI_COMM_WORLD);
  EXPECT_EQ(MPIR_Persistent_active(three[0]), 1);
  EXPECT_EQ(MPIR_Persistent_active(three[2]), 0);
  // No message will come for these two, so a cancel is what lets their waits return and makes them
  // inactive. Request 2 was never started and needs only the free below.
  for (int i : {0, 1}) {
    ASSERT_EQ(MPI_Cancel(&three[i]), 0);
    ASSERT_EQ(MPI_Wait(&three[i], &status), 0);
  }
  // Neither a plain request nor null can be started.
  MPI_Request plain, null_request = MPI_REQUEST_NULL;
  // The message really goes out with tag 3 and is received after the refusals; otherwise the
  // fixture would find it unreceived at tear-down.
  ASSERT_EQ(MPI_Isend(&out, 1, MPI_INT, 0, 3, MPI_COMM_WORLD, &plain), 0);
  EXPECT_EQ(MPI_Start(&plain), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_START", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Start(&null_request), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_START", MPI_COMM_WORLD);
  ASSERT_EQ(MPI_Recv(&in, 1, MPI_INT, 0, 3, MPI_COMM_WORLD, &status), 0);
  ASSERT_EQ(MPI_Wait(&plain, &status), 0);
  for (MPI_Request *r : {&recv, &send, &three[0], &three[1], &three[2]})
    ASSERT_EQ(MPI_Request_free(r), 0);
  drain();  // the window's credit for what was received
}

TEST_F(Persistent, ProcNullStartsCompleteAtOnceAndStayAllocated) {
  int value = 5;
  MPI_Request send, recv;
  ASSERT_EQ(MPI_Send_init(&value, 1, MPI_INT, MPI_PROC_NULL, 0, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Recv_init(&value, 1, MPI_INT, MPI_PROC_NULL, 0, MPI_COMM_WORLD, &recv), 0);
  // The second round shows that a start which completed at once can be repeated like one that
  // moved data.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(MPI_Start(&send), 0);
    ASSERT_EQ(MPI_Start(&recv), 0);
    MPI_Status status;
    ASSERT_EQ(MPI_Wait(&send, &status), 0);
    // A plain request would be null after its wait; a persistent one keeps its handle until
    // MPI_Request_free.
    EXPECT_NE(send, MPI_REQUEST_NULL);
    ASSERT_EQ(MPI_Wait(&recv, &status), 0);
    EXPECT_EQ(status.count, 0);
    EXPECT_EQ(status.MPI_SOURCE, MPI_PROC_NULL);
    EXPECT_EQ(status.MPI_TAG, MPI_ANY_TAG);
  }
  ASSERT_EQ(MPI_Request_free(&send), 0);
  ASSERT_EQ(MPI_Request_free(&recv), 0);
}

TEST_F(Persistent, AReceiveReportsOnlyWhatItsOwnStartReceived) {
  // Three ints (12 bytes) are sent to a receive with room for two (8 bytes), which forces the
  // truncation; the later single int fits.
  int in[2] = {}, too_long[3] = {1, 2, 3}, fits = 9;
  MPI_Request recv;
  ASSERT_EQ(MPI_Recv_init(in, 2, MPI_INT, 0, 4, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Start(&recv), 0);
  ASSERT_EQ(MPI_Send(too_long, 3, MPI_INT, 0, 4, MPI_COMM_WORLD), 0);
  // MPI_Waitany deactivates the request whose failure it reports.
  MPI_Status status;
  int index = -1, error_class = 0;
  // The returned code can carry more than its class, so it is reduced to the class before the
  // comparison.
  MPI_Error_class(MPI_Waitany(1, &recv, &index, &status), &error_class);
  EXPECT_EQ(error_class, MPI_ERR_TRUNCATE);
  EXPECT_EQ(MPIR_Persistent_active(recv), 0);
  // Drops what the expected truncation recorded; from here on the test judges by return codes and
  // the status.
  g_raised.clear();
  ASSERT_EQ(MPI_Start(&recv), 0);
  // Starts at 1 so that a call which left the flag unwritten would fail the check for 0.
  int flag = 1;
  ASSERT_EQ(MPI_Test(&recv, &flag, &status), 0);
  EXPECT_EQ(flag, 0) << "the new start has received nothing yet";
  ASSERT_EQ(MPI_Send(&fits, 1, MPI_INT, 0, 4, MPI_COMM_WORLD), 0);
  EXPECT_EQ(MPI_Wait(&recv, &status), 0) << "the truncation of the last start is gone";
  EXPECT_EQ(status.MPI_ERROR, 0);
  // The count is in bytes: one received int gives sizeof(int), neither 1 nor the 8 bytes of the
  // posted buffer.
  EXPECT_EQ(status.count, static_cast<int>(sizeof fits));
  EXPECT_EQ(in[0], 9);
  ASSERT_EQ(MPI_Request_free(&recv), 0);
}

TEST_F(Persistent, ARequestFreedWhileActiveIsReleasedAfterItsTransfer) {
  // Taken before any request exists, because each persistent request holds a reference on its
  // communicator until it is released.
  const int world_refs = MPIR_COMM_WORLD->ref_count;
  std::vector<unsigned char> out = pattern(kRendezvous), in(out.size());
  MPI_Request send;
  ASSERT_EQ(MPI_Send_init(out.data(), kRendezvous, MPI_BYTE, 0, 6, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Start(&send), 0);
  // A message of this length cannot finish before a receive matches it, so the request is still
  // active here. The free clears the caller's handle at once, while the transfer goes on reading
  // out, which must stay unchanged until the receive below returns.
  ASSERT_EQ(MPI_Request_free(&send), 0);
  EXPECT_EQ(send, MPI_REQUEST_NULL);
  MPI_Status status;
  ASSERT_EQ(MPI_Recv(in.data(), kRendezvous, MPI_BYTE, 0, 6, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(in, out);
  // A receive freed while posted takes the message that comes for it.
  MPI_Request recv;
  ASSERT_EQ(MPI_Recv_init(in.data(), kShort, MPI_BYTE, 0, 7, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Start(&recv), 0);
  ASSERT_EQ(MPI_Request_free(&recv), 0);
  ASSERT_EQ(MPI_Send(out.data(), kShort, MPI_BYTE, 0, 7, MPI_COMM_WORLD), 0);
  // No handle is left to wait on, so progress is run until no packet waits; the freed receive has
  // to complete and drop its reference before the count is compared.
  drain();
  EXPECT_EQ(MPIR_COMM_WORLD->ref_count, world_refs) << "both references dropped";
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Persistent, TheReferencesHoldTheDatatypeAndTheCommunicator) {
  MPI_Datatype pairs;
  // Three blocks of one int, two ints apart, pick out[0], out[2] and out[4]. The -1 entries fill
  // the gaps and would show up in the receive buffer if the layout were ignored.
  ASSERT_EQ(MPI_Type_vector(3, 1, 2, MPI_INT, &pairs), 0);
  ASSERT_EQ(MPI_Type_commit(&pairs), 0);
  int out[6] = {1, -1, 2, -1, 3, -1}, in[3] = {};
  MPI_Request send;
  ASSERT_EQ(MPI_Send_init(out, 1, pairs, 0, 9, MPI_COMM_WORLD, &send), 0);
  // This gives up the caller's handle only; the request's own reference has to keep the layout
  // usable for the three starts below.
  ASSERT_EQ(MPI_Type_free(&pairs), 0);
  for (int round = 0; round < 3; ++round) {
    // Changes the first packed int between starts, so round 2 must deliver {2, 2, 3}: the data is
    // read at each start, not at the init.
    out[0] = round;
    ASSERT_EQ(MPI_Start(&send), 0);
    MPI_Status status;
    ASSERT_EQ(MPI_Recv(in, 3, MPI_INT, 0, 9, MPI_COMM_WORLD, &status), 0);
    ASSERT_EQ(MPI_Wait(&send, &status), 0);
    EXPECT_EQ(in[0], round);
    EXPECT_EQ(in[1], 2);
    EXPECT_EQ(in[2], 3);
  }
  // The world cannot be freed; the refusal leaves the request's reference in place.
  const int refs = MPIR_COMM_WORLD->ref_count;
  MPI_Comm world = MPI_COMM_WORLD;
  EXPECT_NE(MPI_Comm_free(&world), 0);
  g_raised.clear();
  EXPECT_EQ(MPIR_COMM_WORLD->ref_count, refs);
  EXPECT_EQ(MPI_Request_free(&send), 0);
  // The one reference dropped here is the request's own, which shows that the refused free above
  // did not take it.
  EXPECT_EQ(MPIR_COMM_WORLD->ref_count, refs - 1);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Persistent, ABufferedSendKeepsItsBlockUntilFreed) {
  const int length = 64;
  int packed = 0;
  ASSERT_EQ(MPI_Pack_size(length, MPI_BYTE, MPI_COMM_WORLD, &packed), 0);
  // Room for exactly one message: its overhead plus the packed size rounded up to a multiple of 8,
  // so that 64 stays 64 and 65 would become 72. While the persistent send holds that block, no
  // other buffered send can fit.
  AttachedBuffer attached(MPI_BSEND_OVERHEAD + (packed + 7) / 8 * 8);
  std::vector<unsigned char> out = pattern(length), in(out.size());
  MPI_Request send, other;
  ASSERT_EQ(MPI_Bsend_init(out.data(), length, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &send), 0);
  for (int round = 0; round < 3; ++round) {
    const std::vector<unsigned char> data = pattern(length, round);
    std::copy(data.begin(), data.end(), out.begin());
    ASSERT_EQ(MPI_Start(&send), 0);
    MPI_Status status;
    // The wait can come before the receive because a buffered send completes locally, once its
    // data is in the attached buffer.
    ASSERT_EQ(MPI_Wait(&send, &status), 0);
    ASSERT_EQ(MPI_Recv(in.data(), length, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &status), 0);
    EXPECT_EQ(in, pattern(length, round));
    // The finished transfer does not give the block to another send.
    EXPECT_EQ(MPI_Ibsend(out.data(), length, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &other),
              MPIR_ERR_BUFFER_SPACE);
    expect_raised(MPI_ERR_BUFFER, "MPI_IBSEND", MPI_COMM_WORLD);
  }
  ASSERT_EQ(MPI_Request_free(&send), 0);
  // The same call that was refused in every round now succeeds, because freeing the persistent
  // request gave its block back.
  ASSERT_EQ(MPI_Ibsend(out.data(), length, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &other), 0);
  ASSERT_EQ(MPI_Request_free(&other), 0);
  MPI_Status status;
  // Takes the last message before attached goes out of scope, so that the detach has nothing to
  // wait for and nothing stays unreceived.
  ASSERT_EQ(MPI_Recv(in.data(), length, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &status), 0);
}

TEST_F(Persistent, ABufferedSendWithoutABlockRefusesToStart) {
  int value = 3;
  MPI_Request send;
  // No buffer: the reservation fails, the request exists without a block.
  EXPECT_EQ(MPI_Bsend_init(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &send), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_BSEND_INIT", MPI_COMM_WORLD);
  // Reserved, then the buffer detached without a start: the detach does not wait for it.
  MPI_Request held;
  {
    // The scope ends right after the init, so the block that held reserved is gone with the buffer
    // before its first start.
    AttachedBuffer attached(100);
    ASSERT_EQ(MPI_Bsend_init(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &held), 0);
  }
  // Both ways of having no block must end alike: the start is refused with an internal error, and
  // the request can still be freed.
  for (MPI_Request *r : {&send, &held}) {
    int error_class = 0;
    MPI_Error_class(MPI_Start(r), &error_class);
    EXPECT_EQ(error_class, MPI_ERR_INTERN);
    ASSERT_FALSE(g_raised.empty());
    EXPECT_EQ(g_raised.back().routine, "MPI_START");
    g_raised.clear();
    EXPECT_EQ(MPIR_Persistent_active(*r), 0) << "a refused start leaves it inactive";
    EXPECT_EQ(MPI_Request_free(r), 0);
  }
}

}  // namespace
