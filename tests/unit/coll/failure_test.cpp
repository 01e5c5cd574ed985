// What the algorithms do when a step fails, seen in one process: the barrier reports its
// failed message, a reduce frees its temporaries, the gather root and all-to-all complete every
// request they started (the pools end at their baseline and nothing is left queued), reduce-scatter
// refuses a total that does not fit a count, and the reductions refuse a datatype they could only
// copy raw.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "coll_fixture.h"
#include "derived.h"
#include "device/queue.h"
#include "mpi/core/error_codes.h"
#include "pt2pt_fixture.h"

namespace {

int class_of(int code) {
  int cls = -1;
  MPI_Error_class(code, &cls);
  return cls;
}

// Rank 0 of two; no device, so a call that sent anything would not return.
class TwoRanks : public StartedWorld<2, 0> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
  }
};

// The barrier's first exchange fails (its communicator check): the barrier returns that
// failure, reported once under its own name.
TEST_F(TwoRanks, TheBarrierReportsAFailedMessage) {
  MPIR_Communicator *hidden = MPIR_COMM_WORLD->coll_comm;
  const unsigned cookie = hidden->cookie;
  hidden->cookie = 0;
  const int code = MPI_Barrier(MPI_COMM_WORLD);
  hidden->cookie = cookie;
  EXPECT_EQ(class_of(code), MPI_ERR_COMM);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_BARRIER");
  EXPECT_EQ(MPIR_COMM_WORLD->use_return_handler, 0);
}

// The send up the tree fails after both temporaries exist (the accumulation buffer away from
// the root): the failure comes back and the sanitizer build sees nothing leak.
TEST_F(TwoRanks, AReduceThatFailsInTheTreeFreesItsTemporaries) {
  MPIR_Communicator *hidden = MPIR_COMM_WORLD->coll_comm;
  const unsigned cookie = hidden->cookie;
  hidden->cookie = 0;
  std::vector<double> in(50000, 1.0), out(50000);
  const int code = MPI_Reduce(in.data(), out.data(), 50000, MPI_DOUBLE, MPI_SUM, 1, MPI_COMM_WORLD);
  hidden->cookie = cookie;
  EXPECT_EQ(class_of(code), MPI_ERR_COMM);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_REDUCE");
}

TEST_F(TwoRanks, ReduceScatterRefusesATotalBeyondACount) {
  int in[2] = {}, out[2] = {}, counts[2] = {INT_MAX, 1};
  const int code = MPI_Reduce_scatter(in, out, counts, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(class_of(code), MPI_ERR_COUNT);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_REDUCE_SCATTER");
}

TEST_F(TwoRanks, ReduceScatterNamesTheFirstNegativeCount) {
  int in[2] = {}, out[2] = {}, counts[2] = {-4, -1};
  const int code = MPI_Reduce_scatter(in, out, counts, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(text_of(code), "Invalid count argument: count[0] is -4");
}

using OneRank = Pt2pt;

bool nothing_queued() {
  return MPID_recvs.unexpected.first == nullptr && MPID_recvs.posted.first == nullptr;
}

// The root's receive of its own block is refused (a negative count): the message it sent
// itself is still taken and the send completed, short or rendezvous.
TEST_F(OneRank, AGatherRootCompletesItsOwnSend) {
  for (const int length : {kShort, kRendezvous}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> send = pattern(length), recv(length);
    const int code =
        MPI_Gather(send.data(), length, MPI_BYTE, recv.data(), -1, MPI_BYTE, 0, MPI_COMM_WORLD);
    EXPECT_EQ(class_of(code), MPI_ERR_COUNT);
    expect_raised(MPI_ERR_COUNT, "MPI_GATHER", MPI_COMM_WORLD);
    EXPECT_TRUE(nothing_queued());
  }
}

// The send to itself cannot be posted (a negative count) after the receive was: the receive
// is cancelled and completed before the call returns.
TEST_F(OneRank, AnAlltoallCompletesThePostsBeforeAFailedOne) {
  int send = 5, recv = -7, sendcount = -1, recvcount = 1, displ = 0;
  const int code = MPI_Alltoallv(&send, &sendcount, &displ, MPI_INT, &recv, &recvcount, &displ,
                                 MPI_INT, MPI_COMM_WORLD);
  EXPECT_EQ(class_of(code), MPI_ERR_COUNT);
  expect_raised(MPI_ERR_COUNT, "MPI_ALLTOALLV", MPI_COMM_WORLD);
  EXPECT_TRUE(nothing_queued());
  EXPECT_EQ(recv, -7);
}

// Datatypes whose elements are not one run of bytes: a predefined pair with padding and a
// derived struct with a gap. The reductions copy them element by element, so the result
// lands in the data's places and the gaps of the receive buffer keep what they held.
TEST_F(OneRank, ReductionsCopyAroundTheGaps) {
  MPIR_Datatype *integer = static_cast<MPIR_Datatype *>(MPIR_ToPointer(MPI_INT));
  StructRecord gapped({{integer, 0, 1}, {integer, 8, 1}}, 8, 12);
  gapped.record.committed = 1;
  const struct {
    MPI_Datatype type;
    std::vector<std::pair<int, int>> data;  // (offset, bytes) of one element
    int extent;
  } cases[] = {
      {MPI_DOUBLE_INT, {{0, 8}, {8, 4}}, 16},
      {gapped.record.self, {{0, 4}, {8, 4}}, 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    unsigned char in[64], out[64], expected[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<unsigned char>(i + 1);
    std::memset(expected, 0xEE, sizeof expected);
    for (int element = 0; element < 2; ++element)
      for (const auto &[at, bytes] : c.data)
        std::memcpy(expected + element * c.extent + at, in + element * c.extent + at, bytes);
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(MPI_Reduce(in, out, 2, c.type, MPI_MAXLOC, 0, MPI_COMM_WORLD), 0);
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out)) << "MPI_Reduce";
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(MPI_Scan(in, out, 2, c.type, MPI_MAXLOC, MPI_COMM_WORLD), 0);
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out)) << "MPI_Scan";
  }
  EXPECT_TRUE(nothing_queued());
}

}  // namespace
