// Messages from the process to itself through every send mode and protocol, the combined
// calls and their failure paths, probes, cancel, requests freed in flight and the status
// routines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpi/pt2pt/status.h"
#include "pt2pt_fixture.h"

namespace {

using Exchange = Pt2pt;
using Bytes = std::vector<unsigned char>;

// A send of `data` with tag `tag` to rank 0, in one of the six modes with a receive.
struct Mode {
  // Used in the trace text alone, so a failure shows which mode was running.
  const char *name;
  // Chooses which of the two pointers below is called; the other one is null in the table.
  bool blocking;
  int (*blocking_send)(void *, int, MPI_Datatype, int, int, MPI_Comm);
  int (*start)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);
};

// Each row fills the pointer that fits its flag. A new row whose flag and pointer disagree would
// make the test call through a null pointer.
const Mode kModes[] = {
    {"MPI_Send", true, MPI_Send, nullptr},      {"MPI_Rsend", true, MPI_Rsend, nullptr},
    {"MPI_Ssend", true, MPI_Ssend, nullptr},    {"MPI_Isend", false, nullptr, MPI_Isend},
    {"MPI_Irsend", false, nullptr, MPI_Irsend}, {"MPI_Issend", false, nullptr, MPI_Issend},
};

// The source is fixed at 0 because the process sends to itself. `count` is in bytes, not elements:
// two MPI_INT arrive as 8.
void expect_received(const MPI_Status &status, int tag, int count) {
  EXPECT_EQ(status.MPI_SOURCE, 0);
  EXPECT_EQ(status.MPI_TAG, tag);
  EXPECT_EQ(status.count, count);
  EXPECT_EQ(status.MPI_ERROR, 0);
}

TEST_F(Exchange, EverySendModeAndProtocolToTheProcessItself) {
  for (const Mode &mode : kModes) {
    // Length 0 checks that an empty message still matches and completes, with a count of 0.
    for (int length : {0, kShort, kEager, kRendezvous}) {
      SCOPED_TRACE(testing::Message() << mode.name << ", " << length << " bytes");
      const Bytes data = pattern(length, length);
      // One byte longer than the message and filled with 0xEE, so a write past the end shows at
      // buffer[length]. It also gives the empty message a real address to receive at.
      Bytes buffer(static_cast<size_t>(length) + 1, 0xEE);
      // The send functions take a plain void pointer, so they get this copy, and `data` stays
      // const as the reference for the comparison.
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
        ASSERT_EQ(MPI_Wait(&send, &status), 0);
      }
      ASSERT_EQ(MPI_Wait(&recv, &status), 0);
      expect_received(status, 4, length);
      // Compares over the range of `data`, since `buffer` has the extra guard byte and the two
      // vectors would never be equal as a whole.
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
    // Nonblocking, because no receive is posted yet: a blocking rendezvous send to itself would
    // never return to reach the receive below.
    ASSERT_EQ(MPI_Isend(const_cast<unsigned char *>(data.data()), length, MPI_BYTE, 0, 9,
                        MPI_COMM_WORLD, &send),
              0);
    MPI_Status status;
    // The probe waits for the message and reports its envelope but leaves it queued. That is why
    // the receive after it, which accepts any source and tag, must see the same tag 9 and length.
    ASSERT_EQ(MPI_Probe(0, 9, MPI_COMM_WORLD, &status), 0);
    expect_received(status, 9, length);
    ASSERT_EQ(MPI_Recv(buffer.data(), length, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                       &status),
              0);
    expect_received(status, 9, length);
    // The send is waited for last, as a rendezvous send can't complete before the receive has
    // taken its data.
    ASSERT_EQ(MPI_Wait(&send, &status), 0);
    EXPECT_EQ(buffer, data);
  }
}

TEST_F(Exchange, IssendCompletesOnlyOnceItsReceiveHasMatched) {
  // `flag` starts at -1, a value MPI_Test doesn't give, so a 0 below proves that the call wrote
  // it.
  int data = 17, value = 0, flag = -1;
  MPI_Request send;
  MPI_Status status;
  ASSERT_EQ(MPI_Issend(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &send), 0);
  // Asks several times, since one call to MPI_Test could come too early to show a send that
  // wrongly completes without a receive.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
    EXPECT_EQ(flag, 0);
  }
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &status), 0);
  ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  // A test that finds the request complete also frees it and sets the handle to null, so `send`
  // can be used again below.
  EXPECT_EQ(send, MPI_REQUEST_NULL);
  EXPECT_EQ(value, 17);
  // A standard send of the same message is done at once.
  ASSERT_EQ(MPI_Isend(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Test(&send, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  // Takes the message off the queue, so that it isn't left behind for a later receive with tag 2.
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &status), 0);
}

TEST_F(Exchange, SendrecvToItself) {
  for (int length : {kShort, kRendezvous}) {
    SCOPED_TRACE(length);
    Bytes data = pattern(length, 5), buffer(static_cast<size_t>(length));
    MPI_Status status;
    // Even the rendezvous length can use one blocking call here, because the receive that the send
    // needs belongs to the same call.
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
    // Sends with tag 9 and receives with tag 8. The differing tags keep the call from matching its
    // own message, so the one sent before must be what lands in the buffer.
    ASSERT_EQ(
        MPI_Sendrecv_replace(buffer.data(), length, MPI_BYTE, 0, 9, 0, 8, MPI_COMM_WORLD, &status),
        0);
    expect_received(status, 8, length);
    EXPECT_EQ(buffer, incoming);
    Bytes sent(static_cast<size_t>(length));
    // Tag 9 is the message the call itself sent, still waiting because nothing has received it.
    ASSERT_EQ(MPI_Recv(sent.data(), length, MPI_BYTE, 0, 9, MPI_COMM_WORLD, &status), 0);
    EXPECT_EQ(sent, original) << "the buffer as it was went out";
  }
  // Its own message back, through the rendezvous protocol.
  const Bytes original = pattern(kRendezvous, 4);
  Bytes buffer = original;
  MPI_Status status;
  // Both directions use tag 9 here, so the call's receive matches its own send and the rendezvous
  // can finish inside the call.
  ASSERT_EQ(MPI_Sendrecv_replace(buffer.data(), kRendezvous, MPI_BYTE, 0, 9, 0, 9, MPI_COMM_WORLD,
                                 &status),
            0);
  expect_received(status, 9, kRendezvous);
  EXPECT_EQ(buffer, original);
  // A contiguous pair type goes as it lies.
  int pairs[4] = {1, 2, 3, 4};
  ASSERT_EQ(MPI_Sendrecv_replace(pairs, 2, MPI_2INT, 0, 1, 0, 1, MPI_COMM_WORLD, &status), 0);
  // Two pairs of two 4-byte ints: 2 * 2 * 4 = 16 bytes.
  EXPECT_EQ(status.count, 16);
  EXPECT_EQ(pairs[3], 4);
}

TEST_F(Exchange, SendrecvReplaceCopiesOnlyWhatArrived) {
  // Two ints arrive for a receive of four: the last two of the buffer keep their values.
  int incoming[2] = {10, 11};
  ASSERT_EQ(MPI_Send(incoming, 2, MPI_INT, 0, 3, MPI_COMM_WORLD), 0);
  int buffer[4] = {1, 2, 3, 4};
  MPI_Status status;
  ASSERT_EQ(MPI_Sendrecv_replace(buffer, 4, MPI_INT, 0, 4, 0, 3, MPI_COMM_WORLD, &status), 0);
  // Two ints make 8 bytes, so only buffer[0] and buffer[1] may change. Copying back the full four
  // elements would overwrite the 3 and the 4.
  EXPECT_EQ(status.count, 8);
  EXPECT_EQ(std::vector<int>(buffer, buffer + 4), (std::vector{10, 11, 3, 4}));
  int sent[4];
  // The outgoing message still has all four old values: what arrives limits the copy back, not the
  // send.
  ASSERT_EQ(MPI_Recv(sent, 4, MPI_INT, 0, 4, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(std::vector<int>(sent, sent + 4), (std::vector{1, 2, 3, 4}));
}

// Data with gaps goes packed: the padding of a pair is neither sent nor written.
TEST_F(Exchange, SendrecvReplaceOfPairsKeepsTheirPadding) {
  // The double takes bytes 0 to 7, the int bytes 8 to 11, and bytes 12 to 15 are padding. The
  // assertion below guards the size that the offsets in `laid_out` rely on.
  struct Pair {
    double value;
    int index;
  };
  static_assert(sizeof(Pair) == 16);
  // Builds the pairs as raw bytes, with a known value in the padding. Padding in real structs has
  // no dependable value, so comparing those byte by byte would prove nothing.
  const auto laid_out = [](std::vector<Pair> pairs, unsigned char padding) {
    std::vector<unsigned char> bytes(pairs.size() * sizeof(Pair), padding);
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::memcpy(&bytes[i * sizeof(Pair)], &pairs[i].value, sizeof(double));
      std::memcpy(&bytes[i * sizeof(Pair) + 8], &pairs[i].index, sizeof(int));
    }
    return bytes;
  };
  // Each buffer gets its own fill (0x11 for the incoming, 0xAB for the exchanged, 0x22 for the
  // last receive), so a padding byte that travelled with a message would show where it came from.
  std::vector<unsigned char> incoming = laid_out({{7.5, 8}, {9.5, 10}}, 0x11);
  ASSERT_EQ(MPI_Send(incoming.data(), 2, MPI_DOUBLE_INT, 0, 3, MPI_COMM_WORLD), 0);
  std::vector<unsigned char> buffer = laid_out({{2.5, 3}, {4.5, 5}}, 0xAB);
  MPI_Status status = {0, 0, 0, 0, 0};
  ASSERT_EQ(
      MPI_Sendrecv_replace(buffer.data(), 2, MPI_DOUBLE_INT, 0, 4, 0, 3, MPI_COMM_WORLD, &status),
      0);
  // Only the members count: 2 * (8 + 4) = 24, although the two pairs span 32 bytes in memory.
  EXPECT_EQ(status.count, 24) << "the bytes unpacked";
  // The incoming values with the buffer's own padding: 0xAB has survived and 0x11 has not come
  // across.
  EXPECT_EQ(buffer, laid_out({{7.5, 8}, {9.5, 10}}, 0xAB));
  std::vector<unsigned char> sent(32, 0x22);
  ASSERT_EQ(MPI_Recv(sent.data(), 2, MPI_DOUBLE_INT, 0, 4, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(sent, laid_out({{2.5, 3}, {4.5, 5}}, 0x22));
}

TEST_F(Exchange, SendrecvWithABadDestinationLeavesNoReceivePosted) {
  int sent = 1, received = -1;
  MPI_Status status = {0, 0, 0, 0, 0};
  // Only the destination, rank 1, is bad; the receive from rank 0 with tag 5 is valid by itself,
  // so it is the part that could be left behind.
  const int code =
      MPI_Sendrecv(&sent, 1, MPI_INT, 1, 5, &received, 1, MPI_INT, 0, 5, MPI_COMM_WORLD, &status);
  // The low six bits of a code hold its error class; the bits above them vary with the message, so
  // the whole code isn't compared.
  EXPECT_EQ(code & 63, MPI_ERR_RANK) << "the send's own error";
  expect_raised(MPI_ERR_RANK, "MPI_SENDRECV", MPI_COMM_WORLD);
  // A matching message that arrives now is not taken by the abandoned receive.
  int later = 7;
  // Has the source, tag and communicator of the failed call's receive, so it would match if that
  // receive were still posted.
  ASSERT_EQ(MPI_Send(&later, 1, MPI_INT, 0, 5, MPI_COMM_WORLD), 0);
  drain();
  EXPECT_EQ(received, -1);
  int value = 0;
  // The message can still be received, which shows that nothing else consumed it.
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 5, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(value, 7);
}

TEST_F(Exchange, SendrecvReplaceWithABadDestinationLeavesNothingToWriteIntoItsTemporary) {
  // The receive into the temporary is posted first; a later message must not find it (the
  // sanitized build sees a write into the freed temporary).
  int buffer[2] = {1, 2};
  MPI_Status status = {0, 0, 0, 0, 0};
  EXPECT_EQ(MPI_Sendrecv_replace(buffer, 2, MPI_INT, 1, 5, 0, 5, MPI_COMM_WORLD, &status) & 63,
            MPI_ERR_RANK);
  expect_raised(MPI_ERR_RANK, "MPI_SENDRECV_REPLACE", MPI_COMM_WORLD);
  // As long as the failed call's receive, so a receive still posted would take it whole and write
  // both ints into the temporary.
  int later[2] = {8, 9};
  ASSERT_EQ(MPI_Send(later, 2, MPI_INT, 0, 5, MPI_COMM_WORLD), 0);
  drain();
  EXPECT_EQ(buffer[0], 1);
  int value[2] = {0, 0};
  // Getting both values here proves that the message stayed queued for an ordinary receive.
  ASSERT_EQ(MPI_Recv(value, 2, MPI_INT, 0, 5, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(value[1], 9);
}

TEST_F(Exchange, IprobeFindsNothingWithoutAnError) {
  int flag = -1;
  MPI_Status status;
  EXPECT_EQ(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 0);
  // A message on another communicator is not seen here.
  int data = 1;
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 1, MPI_COMM_SELF), 0);
  EXPECT_EQ(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 0);
  // The same message is found once the probe names its communicator, so the zero flag above came
  // from the communicator and not from a message yet to arrive.
  EXPECT_EQ(MPI_Iprobe(0, 1, MPI_COMM_SELF, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(MPI_Recv(&data, 1, MPI_INT, 0, 1, MPI_COMM_SELF, &status), 0);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Exchange, ACancelledReceiveCompletesCancelledAndASendGoesOn) {
  int value = 5;
  MPI_Request recv;
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Cancel(&recv), 0);
  MPI_Status status;
  // Cancelling doesn't end the request; it must still be completed. No message was sent, so this
  // wait can return only because of the cancel.
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  int flag = 0;
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value, 5);

  // A send is never taken back: it is delivered all the same.
  int data = 6;
  MPI_Request send;
  // A synchronous send with no receive is sure to be incomplete when it is cancelled; a short
  // standard send might already be done.
  ASSERT_EQ(MPI_Issend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Cancel(&send), 0);
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(MPI_Wait(&send, &status), 0);
  EXPECT_EQ(value, 6);

  // A receive that has matched is not cancelled either.
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 2, MPI_COMM_WORLD), 0);
  // Lets the message arrive first, so that the receive matches as soon as it is posted and the
  // cancel comes too late.
  drain();
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, &recv), 0);
  ASSERT_EQ(MPI_Cancel(&recv), 0);
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  // The real tag proves a normal completion, as a cancelled status has MPIR_CANCELLED_TAG in this
  // field.
  EXPECT_EQ(status.MPI_TAG, 2);
  EXPECT_TRUE(g_raised.empty());
}

// A global, because the finish step is a plain function pointer and can't carry a counter of its
// own.
int finish_runs = 0;
void count_finish(MPID_RecvHandle *rhandle) {
  ++finish_runs;
  // The step takes itself off the handle, so it is no longer pending there once it has run.
  rhandle->finish = nullptr;
}

TEST_F(Exchange, ACancelledReceiveStillRunsItsFinishStep) {
  // A receive's finish step gives back what it holds (a packed buffer, a datatype reference).
  for (bool free_it : {true, false}) {
    finish_runs = 0;
    int value = 0;
    MPI_Request request;
    ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), 0);
    // The request is a pointer to the receive handle, so the step can be hooked in directly. This
    // is done while the receive is pending, before the cancel can complete it.
    reinterpret_cast<MPID_RecvHandle *>(request)->finish = count_finish;
    ASSERT_EQ(MPI_Cancel(&request), 0);
    MPI_Status status;
    // Either call may be the one that ends a cancelled receive, and each must run the step exactly
    // once.
    ASSERT_EQ(free_it ? MPI_Request_free(&request) : MPI_Wait(&request, &status), 0);
    EXPECT_EQ(finish_runs, 1) << (free_it ? "MPI_Request_free" : "MPI_Wait");
  }
}

TEST_F(Exchange, CancelAndFreeRefuseWhatIsNoRequest) {
  MPI_Request null = MPI_REQUEST_NULL;
  // For a null request MPI_Cancel returns a code of its own while MPI_Request_free returns the
  // bare class; both are reported with class MPI_ERR_REQUEST. A null pointer to the request is an
  // argument error instead.
  EXPECT_EQ(MPI_Cancel(&null), MPIR_ERR_REQUEST_NULL);
  expect_raised(MPI_ERR_REQUEST, "MPI_CANCEL", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Cancel(nullptr), MPI_ERR_ARG);
  expect_raised(MPI_ERR_ARG, "MPI_CANCEL", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(&null), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_REQUEST_FREE", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(nullptr), MPI_ERR_ARG);
  expect_raised(MPI_ERR_ARG, "MPI_REQUEST_FREE", MPI_COMM_WORLD);
}

TEST_F(Exchange, AFreedSendInFlightGoesBackWhenItCompletes) {
  // Set before the send starts, as the test expects this send to have an entry in the send list.
  MPIR_Debug_support = 1;
  // The pool is compared with this starting count, so handles that are already in use don't
  // matter.
  const int in_use = MPID_SendHandle_pool->ninuse;
  const std::vector<unsigned char> data = pattern(kRendezvous);
  std::vector<unsigned char> buffer(kRendezvous);
  MPI_Request request;
  // The rendezvous length keeps the send pending until the receive below, so the free really meets
  // a message in flight.
  ASSERT_EQ(MPI_Isend(const_cast<unsigned char *>(data.data()), kRendezvous, MPI_BYTE, 0, 1,
                      MPI_COMM_WORLD, &request),
            0);
  ASSERT_EQ(MPI_Request_free(&request), 0);
  EXPECT_EQ(request, MPI_REQUEST_NULL);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, in_use + 1) << "still in flight";
  ASSERT_NE(MPIR_Sendlist_head, nullptr) << "it keeps its send-list entry meanwhile";
  MPI_Status status;
  // The receive lets the send complete. Nobody holds its request any more, so the completion
  // itself must return the handle to the pool and remove the list entry.
  ASSERT_EQ(MPI_Recv(buffer.data(), kRendezvous, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, in_use);
  EXPECT_EQ(MPIR_Sendlist_head, nullptr);
}

TEST_F(Exchange, AFreedReceiveInFlightGoesBackWhenItCompletes) {
  const int in_use = MPID_RecvHandle_pool->ninuse;
  int value = 0, data = 8;
  MPI_Request request;
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), 0);
  // Gives up the handle but not the receive: `value` must stay alive, because the message is still
  // written into it.
  ASSERT_EQ(MPI_Request_free(&request), 0);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use + 1);
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD), 0);
  // With no request left to wait for, progress has to be driven by hand until the message is in.
  drain();
  EXPECT_EQ(value, 8);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use);
}

TEST_F(Exchange, StatusSetters) {
  // The 7 is the tag, a recognisable value that shows whether a setter touches that field.
  MPI_Status status = {0, 0, 7, 0, 0};
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DOUBLE, 3), 0);
  // Three doubles of 8 bytes: the element count is stored as 24 bytes.
  EXPECT_EQ(status.count, 24);
  int flag = 1;
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 0), 0);
  EXPECT_EQ(status.MPI_TAG, 7) << "a zero flag changes nothing";
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 1), 0);
  // Cancellation is recorded in the tag field itself, so the earlier 7 is lost.
  EXPECT_EQ(status.MPI_TAG, MPIR_CANCELLED_TAG);
  EXPECT_EQ(MPI_Status_set_cancelled(&status, 0), 0);
  EXPECT_EQ(status.MPI_TAG, MPIR_CANCELLED_TAG) << "a zero flag does not take it back";
  EXPECT_EQ(MPI_Test_cancelled(&status, &flag), 0);
  EXPECT_EQ(flag, 1);

  // A byte count that does not fit the status is refused, not wrapped.
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DOUBLE, 300000000) & 63, MPI_ERR_COUNT);
  expect_raised(MPI_ERR_COUNT, "MPI_STATUS_SET_ELEMENTS", MPI_COMM_WORLD);
  EXPECT_EQ(status.count, 24);
  EXPECT_EQ(MPI_Status_set_elements(&status, MPI_DATATYPE_NULL, 1), MPIR_ERR_TYPE_NULL);
  // The null datatype is reported under MPI_TYPE_SIZE, not under the name of the setter that was
  // called.
  expect_raised(MPI_ERR_TYPE, "MPI_TYPE_SIZE", MPI_COMM_WORLD);
  EXPECT_EQ(status.count, 24);
}

}  // namespace
