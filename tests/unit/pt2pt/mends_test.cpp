// What the bindings do where a literal reading would hang, leak or write into the caller's
// memory after the call: failed starts, the combined calls' failure paths, requests freed
// while in flight, cancelled receives, buffered sends without a buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "mpi/pt2pt/status.h"
#include "pt2pt_fixture.h"

namespace {

using Mends = Pt2pt;

TEST_F(Mends, SendrecvWithABadDestinationLeavesNoReceivePosted) {
  int sent = 1, received = -1;
  MPI_Status status = {0, 0, 0, 0, 0};
  const int code =
      MPI_Sendrecv(&sent, 1, MPI_INT, 1, 5, &received, 1, MPI_INT, 0, 5, MPI_COMM_WORLD, &status);
  EXPECT_EQ(code & 63, MPI_ERR_RANK) << "the send's own error";
  expect_raised(MPI_ERR_RANK, "MPI_SENDRECV", MPI_COMM_WORLD);
  // A matching message that arrives now is not taken by the abandoned receive.
  int later = 7;
  ASSERT_EQ(MPI_Send(&later, 1, MPI_INT, 0, 5, MPI_COMM_WORLD), 0);
  drain();
  EXPECT_EQ(received, -1);
  int value = 0;
  ASSERT_EQ(MPI_Recv(&value, 1, MPI_INT, 0, 5, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(value, 7);
}

TEST_F(Mends, SendrecvReplaceWithABadDestinationLeavesNothingToWriteIntoItsTemporary) {
  // The receive into the temporary is posted first; a later message must not find it (the
  // sanitized build sees a write into the freed temporary).
  int buffer[2] = {1, 2};
  MPI_Status status = {0, 0, 0, 0, 0};
  EXPECT_EQ(MPI_Sendrecv_replace(buffer, 2, MPI_INT, 1, 5, 0, 5, MPI_COMM_WORLD, &status) & 63,
            MPI_ERR_RANK);
  expect_raised(MPI_ERR_RANK, "MPI_SENDRECV_REPLACE", MPI_COMM_WORLD);
  int later[2] = {8, 9};
  ASSERT_EQ(MPI_Send(later, 2, MPI_INT, 0, 5, MPI_COMM_WORLD), 0);
  drain();
  EXPECT_EQ(buffer[0], 1);
  int value[2] = {0, 0};
  ASSERT_EQ(MPI_Recv(value, 2, MPI_INT, 0, 5, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(value[1], 9);
}

TEST_F(Mends, SendrecvReplaceCopiesOnlyWhatArrived) {
  // Two ints arrive for a receive of four: the last two of the buffer keep their values.
  int incoming[2] = {10, 11};
  ASSERT_EQ(MPI_Send(incoming, 2, MPI_INT, 0, 3, MPI_COMM_WORLD), 0);
  int buffer[4] = {1, 2, 3, 4};
  MPI_Status status;
  ASSERT_EQ(MPI_Sendrecv_replace(buffer, 4, MPI_INT, 0, 4, 0, 3, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(status.count, 8);
  EXPECT_EQ(std::vector<int>(buffer, buffer + 4), (std::vector{10, 11, 3, 4}));
  int sent[4];
  ASSERT_EQ(MPI_Recv(sent, 4, MPI_INT, 0, 4, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(std::vector<int>(sent, sent + 4), (std::vector{1, 2, 3, 4}));
}

// Data with gaps goes packed: the padding of a pair is neither sent nor written.
TEST_F(Mends, SendrecvReplaceOfPairsKeepsTheirPadding) {
  struct Pair {
    double value;
    int index;
  };
  static_assert(sizeof(Pair) == 16);
  const auto laid_out = [](std::vector<Pair> pairs, unsigned char padding) {
    std::vector<unsigned char> bytes(pairs.size() * sizeof(Pair), padding);
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::memcpy(&bytes[i * sizeof(Pair)], &pairs[i].value, sizeof(double));
      std::memcpy(&bytes[i * sizeof(Pair) + 8], &pairs[i].index, sizeof(int));
    }
    return bytes;
  };
  std::vector<unsigned char> incoming = laid_out({{7.5, 8}, {9.5, 10}}, 0x11);
  ASSERT_EQ(MPI_Send(incoming.data(), 2, MPI_DOUBLE_INT, 0, 3, MPI_COMM_WORLD), 0);
  std::vector<unsigned char> buffer = laid_out({{2.5, 3}, {4.5, 5}}, 0xAB);
  MPI_Status status = {0, 0, 0, 0, 0};
  ASSERT_EQ(
      MPI_Sendrecv_replace(buffer.data(), 2, MPI_DOUBLE_INT, 0, 4, 0, 3, MPI_COMM_WORLD, &status),
      0);
  EXPECT_EQ(status.count, 24) << "the bytes unpacked";
  EXPECT_EQ(buffer, laid_out({{7.5, 8}, {9.5, 10}}, 0xAB));
  std::vector<unsigned char> sent(32, 0x22);
  ASSERT_EQ(MPI_Recv(sent.data(), 2, MPI_DOUBLE_INT, 0, 4, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(sent, laid_out({{2.5, 3}, {4.5, 5}}, 0x22));
}

TEST_F(Mends, AStartTheDeviceRefusesLeavesNoRequest) {
  // More bytes than an int counts: the device refuses the message before anything starts.
  double value = 1.0;
  for (bool receive : {false, true}) {
    MPI_Request request = MPI_REQUEST_NULL;
    const int code = receive
                         ? MPI_Irecv(&value, INT_MAX, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD, &request)
                         : MPI_Isend(&value, INT_MAX, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD, &request);
    EXPECT_EQ(code, MPI_ERR_COUNT);
    expect_raised(MPI_ERR_COUNT, receive ? "MPI_IRECV" : "MPI_ISEND", MPI_COMM_WORLD);
    EXPECT_EQ(request, MPI_REQUEST_NULL);
    MPI_Status status;
    EXPECT_EQ(MPI_Wait(&request, &status), 0) << "so a wait cannot hang";
  }
}

TEST_F(Mends, BufferedSendsFindNoBufferAttached) {
  int data = 3;
  MPI_Request request = reinterpret_cast<MPI_Request>(&data);
  EXPECT_EQ(MPI_Ibsend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_IBSEND", MPI_COMM_WORLD);
  EXPECT_EQ(request, MPI_REQUEST_NULL) << "the unstarted request is freed";
  EXPECT_EQ(text_of(MPIR_ERR_BUFFER_SPACE), "Insufficent space available in user-defined buffer");
  EXPECT_EQ(MPI_Bsend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_BSEND", MPI_COMM_WORLD);
}

TEST_F(Mends, AFreedSendInFlightGoesBackWhenItCompletes) {
  MPIR_Debug_support = 1;
  const int in_use = MPID_SendHandle_pool->ninuse;
  const std::vector<unsigned char> data = pattern(kRendezvous);
  std::vector<unsigned char> buffer(kRendezvous);
  MPI_Request request;
  ASSERT_EQ(MPI_Isend(const_cast<unsigned char *>(data.data()), kRendezvous, MPI_BYTE, 0, 1,
                      MPI_COMM_WORLD, &request),
            0);
  ASSERT_EQ(MPI_Request_free(&request), 0);
  EXPECT_EQ(request, MPI_REQUEST_NULL);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, in_use + 1) << "still in flight";
  ASSERT_NE(MPIR_Sendlist_head, nullptr) << "it keeps its send-list entry meanwhile";
  MPI_Status status;
  ASSERT_EQ(MPI_Recv(buffer.data(), kRendezvous, MPI_BYTE, 0, 1, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, in_use);
  EXPECT_EQ(MPIR_Sendlist_head, nullptr);
}

TEST_F(Mends, AFreedReceiveInFlightGoesBackWhenItCompletes) {
  const int in_use = MPID_RecvHandle_pool->ninuse;
  int value = 0, data = 8;
  MPI_Request request;
  ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), 0);
  ASSERT_EQ(MPI_Request_free(&request), 0);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use + 1);
  ASSERT_EQ(MPI_Send(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD), 0);
  drain();
  EXPECT_EQ(value, 8);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use);
}

int finish_runs = 0;
void count_finish(MPID_RecvHandle *rhandle) {
  ++finish_runs;
  rhandle->finish = nullptr;
}

TEST_F(Mends, ACancelledReceiveStillRunsItsFinishStep) {
  // A receive's finish step gives back what it holds (a packed buffer, a datatype reference).
  for (bool free_it : {true, false}) {
    finish_runs = 0;
    int value = 0;
    MPI_Request request;
    ASSERT_EQ(MPI_Irecv(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), 0);
    reinterpret_cast<MPID_RecvHandle *>(request)->finish = count_finish;
    ASSERT_EQ(MPI_Cancel(&request), 0);
    MPI_Status status;
    ASSERT_EQ(free_it ? MPI_Request_free(&request) : MPI_Wait(&request, &status), 0);
    EXPECT_EQ(finish_runs, 1) << (free_it ? "MPI_Request_free" : "MPI_Wait");
  }
}

TEST_F(Mends, SsendThatCannotStartLeavesNoRequest) {
  double value = 1.0;
  EXPECT_EQ(MPI_Ssend(&value, INT_MAX, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD), MPI_ERR_COUNT);
  expect_raised(MPI_ERR_COUNT, "MPI_SSEND", MPI_COMM_WORLD);
}

}  // namespace
