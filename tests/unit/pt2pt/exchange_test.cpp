// Messages from the process to itself through every send mode and protocol, the combined
// calls, probes, cancel and the status routines.
#include <gtest/gtest.h>

#include <vector>

#include "mpi/pt2pt/status.h"
#include "pt2pt_fixture.h"

namespace {

using Exchange = Pt2pt;
using Bytes = std::vector<unsigned char>;

// A send of `data` with tag `tag` to rank 0, in one of the six modes with a receive.
struct Mode {
  const char *name;
  // Says which of the two pointers below is set; the other is null, so the flag and the pointers
  // must agree in each table row.
  bool blocking;
  int (*blocking_send)(void *, int, MPI_Datatype, int, int, MPI_Comm);
  int (*start)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);
};

// Both calls of a mode can share one loop body because the blocking and nonblocking functions
// differ only in the trailing request argument.
const Mode kModes[] = {
    {"MPI_Send", true, MPI_Send, nullptr},      {"MPI_Rsend", true, MPI_Rsend, nullptr},
    {"MPI_Ssend", true, MPI_Ssend, nullptr},    {"MPI_Isend", false, nullptr, MPI_Isend},
    {"MPI_Irsend", false, nullptr, MPI_Irsend}, {"MPI_Issend", false, nullptr, MPI_Issend},
};

// The source is fixed at 0 because the process sends to itself. `count` is in bytes, not elements.
void expect_received(const MPI_Status &status, int tag, int count) {
  EXPECT_EQ(status.MPI_SOURCE, 0);
  EXPECT_EQ(status.MPI_TAG, tag);
  EXPECT_EQ(status.count, count);
  EXPECT_EQ(status.MPI_ERROR, 0);
}

TEST_F(Exchange, EverySendModeAndProtocolToTheProcessItself) {
  for (const Mode &mode : kModes) {
    // The lengths are picked to go through the different protocols, with the empty message as the
    // edge case.
    for (int length : {0, kShort, kEager, kRendezvous}) {
      SCOPED_TRACE(testing::Message() << mode.name << ", " << length << " bytes");
      const Bytes data = pattern(length, length);
      // One byte longer than the message: the extra 0xEE catches a write past the end, and it also
      // gives the empty message a real buffer address.
      Bytes buffer(static_cast<size_t>(length) + 1, 0xEE);
      // The send functions take a pointer to non-const data, so they get a copy and `data` stays
      // the reference for the comparison.
      Bytes copy = data;
      MPI_Request recv;
      // A blocking send to itself needs its receive posted first: the send returns only
      // once the message has gone.
      ASSERT_EQ(MPI_Irecv(buffer.data(), length, MPI_BYTE, 0, 4, MPI_COMM_WORLD, &recv), 0);
      MPI_Status status;
      if (mode.blocking) {
        ASSERT_EQ(mode.blocking_send(copy.data(), length, MPI_BYTE, 0, 4, MPI_COMM_WORLD), 0);
      } else {
        MPI_Request send;
        ASSERT_EQ(mode.start(copy.data(), length, MPI_BYTE, 0, 4, MPI_COMM_WORLD, &send), 0);
        // Waiting for the send first cannot block for ever, even in the synchronous and rendezvous
        // cases, because the matching receive is already posted.
        ASSERT_EQ(MPI_Wait(&send, &status), 0);
      }
      ASSERT_EQ(MPI_Wait(&recv, &status), 0);
      expect_received(status, 4, length);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
      EXPECT_EQ(buffer[length], 0xEE) << "nothing written past the message";
    }
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Exchange, AMessageThatArrivesBeforeItsReceiveIsKeptForIt) {
  for (int length : {kShort, kEager, kRendezvous}) {
    SCOPED_TRACE(length);
    const Bytes data = pattern(length, 3);
    Bytes buffer(static_cast<size_t>(length));
    MPI_Request send;
    // Nonblocking on purpose: a blocking rendezvous send would not return before the receive
    // further down is posted.
    ASSERT_EQ(MPI_Isend(const_cast<unsigned char *>(data.data()), length, MPI_BYTE, 0, 9,
                        MPI_COMM_WORLD, &send),
              0);
    MPI_Status status;
    // The probe waits until the message is there and describes it without taking it, so the
    // receive below still finds it.
    ASSERT_EQ(MPI_Probe(0, 9, MPI_COMM_WORLD, &status), 0);
    expect_received(status, 9, length);
    // Both wildcards are used, so the source and tag checked next must come from the message and
    // not from the arguments.
    ASSERT_EQ(MPI_Recv(buffer.data(), length, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                       &status),
              0);
    expect_received(status, 9, length);
    // Waited for after the receive, since a rendezvous send completes only when its data has been
    // taken.
    ASSERT_EQ(MPI_Wait(&send, &status), 0);
    EXPECT_EQ(buffer, data);
  }
}

TEST_F(Exchange, IssendCompletesOnlyOnceItsReceiveHasMatched) {
  int data = 17, value = 0, flag = -1;
  MPI_Request send;
  MPI_Status status;
  ASSERT_EQ(MPI_Issend(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &send), 0);
  // Testing repeatedly gives the send several chances to complete too early; with no receive
  // posted the flag must stay 0 every time.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
    EXPECT_EQ(flag, 0);
  }
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &status), 0);
  ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(send, MPI_REQUEST_NULL);
  EXPECT_EQ(value, 17);
  // A standard send of the same message is done at once.
  ASSERT_EQ(MPI_Isend(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &status), 0);
}

TEST_F(Exchange, SendrecvToItself) {
  for (int length : {kShort, kRendezvous}) {
    SCOPED_TRACE(length);
    Bytes data = pattern(length, 5), buffer(static_cast<size_t>(length));
    MPI_Status status;
    // Tag 3 on both sides makes the call receive its own message. The rendezvous length would hang
    // if the send were completed before the receive was posted.
    ASSERT_EQ(MPI_Sendrecv(data.data(), length, MPI_BYTE, 0, 3, buffer.data(), length, MPI_BYTE, 0,
                           3, MPI_COMM_WORLD, &status),
              0);
    expect_received(status, 3, length);
    EXPECT_EQ(buffer, data);
  }
}

TEST_F(Exchange, SendrecvReplaceSendsTheBufferAndReceivesIntoIt) {
  // The receive takes a message sent before; the buffer's own message waits for a receive.
  // (A rendezvous send to itself would wait for ever for a receive posted after the call.)
  for (int length : {kShort, kEager}) {
    SCOPED_TRACE(length);
    const Bytes incoming = pattern(length, 1), original = pattern(length, 2);
    ASSERT_EQ(MPI_Send(const_cast<unsigned char *>(incoming.data()), length, MPI_BYTE, 0, 8,
                       MPI_COMM_WORLD),
              0);
    Bytes buffer = original;
    MPI_Status status;
    // Sends with tag 9 and receives tag 8, so the two messages cannot be mistaken for each other
    // even though they share the buffer.
    ASSERT_EQ(
        MPI_Sendrecv_replace(buffer.data(), length, MPI_BYTE, 0, 9, 0, 8, MPI_COMM_WORLD, &status),
        0);
    expect_received(status, 8, length);
    EXPECT_EQ(buffer, incoming);
    // Collects the outgoing message after the buffer has been overwritten, which shows that the
    // send did not pick up the incoming bytes.
    Bytes sent(static_cast<size_t>(length));
    ASSERT_EQ(MPI_Recv(sent.data(), length, MPI_BYTE, 0, 9, MPI_COMM_WORLD, &status), 0);
    EXPECT_EQ(sent, original) << "the buffer as it was went out";
  }
  // Its own message back, through the rendezvous protocol.
  const Bytes original = pattern(kRendezvous, 4);
  Bytes buffer = original;
  MPI_Status status;
  // Same tag in both directions: the call is its own partner, so the long send finds its receive
  // within the call.
  ASSERT_EQ(MPI_Sendrecv_replace(buffer.data(), kRendezvous, MPI_BYTE, 0, 9, 0, 9, MPI_COMM_WORLD,
                                 &status),
            0);
  expect_received(status, 9, kRendezvous);
  EXPECT_EQ(buffer, original);
  // A contiguous pair type goes as it lies.
  int pairs[4] = {1, 2, 3, 4};
  ASSERT_EQ(MPI_Sendrecv_replace(pairs, 2, MPI_2INT, 0, 1, 0, 1, MPI_COMM_WORLD, &status), 0);
  // Two pairs of two 4-byte ints make 16 bytes.
  EXPECT_EQ(status.count, 16);
  EXPECT_EQ(pairs[3], 4);
}

TEST_F(Exchange, IprobeFindsNothingWithoutAnError) {
  int flag = -1;
  MPI_Status status;
  EXPECT_EQ(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 0);
  // A message on another communicator is not seen here.
  int data = 1;
  // Sent on MPI_COMM_SELF, where the destination is the same process, so the communicator alone
  // must keep the message from the wildcard probe.
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 1, MPI_COMM_SELF), 0);
  EXPECT_EQ(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MPI_Iprobe(0, 1, MPI_COMM_SELF, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  // The probe left the message queued; receiving it keeps it from outliving the test.
  ASSERT_EQ(MPI_Recv(&data, 1, MPI_INT, 0, 1, MPI_COMM_SELF, &status), 0);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Exchange, ACancelledReceiveCompletesCancelledAndASendGoesOn) {
  int value = 5;
  MPI_Request recv;
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Cancel(&recv), 0);
  MPI_Status status;
  // The wait returns without a message and without an error; the cancellation shows in the status
  // alone.
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  int flag = 0;
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 1);
  // The receive buffer must be untouched, since nothing was delivered into it.
  EXPECT_EQ(value, 5);

  // A send is never taken back: it is delivered all the same.
  int data = 6;
  MPI_Request send;
  // A synchronous send is still incomplete when the cancel comes, because no receive has matched
  // it. A standard send this small could be done already.
  ASSERT_EQ(MPI_Issend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &send), 0);
  // The cancel reports success although it has no effect on the send.
  ASSERT_EQ(MPI_Cancel(&send), 0);
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(MPI_Wait(&send, &status), 0);
  EXPECT_EQ(value, 6);

  // A receive that has matched is not cancelled either.
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD), 0);
  // Brings the message in before the receive is posted, so the receive matches at once and the
  // cancel comes too late.
  drain();
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Cancel(&recv), 0);
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  // The real tag, where a cancelled receive would show MPIR_CANCELLED_TAG.
  EXPECT_EQ(status.MPI_TAG, 2);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Exchange, CancelAndFreeRefuseWhatIsNoRequest) {
  MPI_Request null = MPI_REQUEST_NULL;
  // The returned code is more specific than the class that is raised, so the two are compared with
  // different constants. Freeing a null request, further down, returns the plain class.
  EXPECT_EQ(MPI_Cancel(&null), MPIR_ERR_REQUEST_NULL);
  expect_raised(MPI_ERR_REQUEST, "MPI_CANCEL", MPI_COMM_WORLD);
  // A null pointer to the handle is a different error from a handle that is null: MPI_ERR_ARG, not
  // MPI_ERR_REQUEST.
  EXPECT_EQ(MPI_Cancel(nullptr), MPI_ERR_ARG);
  expect_raised(MPI_ERR_ARG, "MPI_CANCEL", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(&null), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_REQUEST_FREE", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(nullptr), MPI_ERR_ARG);
  expect_raised(MPI_ERR_ARG, "MPI_REQUEST_FREE", MPI_COMM_WORLD);
}

TEST_F(Exchange, StatusSetters) {
  MPI_Status status = {0, 0, 7, 0, 0};
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DOUBLE, 3), 0);
  // The element count is turned into bytes: 3 doubles of 8 bytes are 24.
  EXPECT_EQ(status.count, 24);
  int flag = 1;
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 0), 0);
  EXPECT_EQ(status.MPI_TAG, 7) << "a zero flag changes nothing";
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 1), 0);
  // Cancellation is stored in the tag field, so setting it overwrites the 7 and there is no
  // earlier tag to go back to.
  EXPECT_EQ(status.MPI_TAG, MPIR_CANCELLED_TAG);
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 0), 0);
  EXPECT_EQ(status.MPI_TAG, MPIR_CANCELLED_TAG) << "a zero flag does not take it back";
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 1);

  // A byte count that does not fit the status is refused, not wrapped.
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DOUBLE, 300000000) & 63, MPI_ERR_COUNT);
  expect_raised(MPI_ERR_COUNT, "MPI_STATUS_SET_ELEMENTS", MPI_COMM_WORLD);
  // The refused call must leave the 24 from the earlier success in place.
  EXPECT_EQ(status.count, 24);
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DATATYPE_NULL, 1), MPIR_ERR_TYPE_NULL);
  // The error is raised under the name of the type size routine, not of the setter that was
  // called.
  expect_raised(MPI_ERR_TYPE, "MPI_TYPE_SIZE", MPI_COMM_WORLD);
  EXPECT_EQ(status.count, 24);
}

}  // namespace
