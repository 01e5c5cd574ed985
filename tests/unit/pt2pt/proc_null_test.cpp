// MPI_PROC_NULL as destination or source: every routine completes at once, moving nothing.
#include <gtest/gtest.h>

#include "pt2pt_fixture.h"

namespace {

using ProcNull = Pt2pt;

// The fields are count, source, tag, error and extra. Each has a value that no routine here
// writes, so a field left alone can be told from one that was cleared.
constexpr MPI_Status kUnwritten = {77, 5, 9, 14, 1234};

// Compares field by field, so that a failure names the field that differs.
void expect_status(const MPI_Status &got, const MPI_Status &want) {
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.MPI_SOURCE, want.MPI_SOURCE);
  EXPECT_EQ(got.MPI_TAG, want.MPI_TAG);
  EXPECT_EQ(got.MPI_ERROR, want.MPI_ERROR);
  EXPECT_EQ(got.extra, want.extra);
}

using Blocking = int (*)(void *, int, MPI_Datatype, int, int, MPI_Comm);
using Nonblocking = int (*)(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

TEST_F(ProcNull, BlockingSendsReturnAtOnceAndOnlyRsendChecksFirst) {
  const struct {
    const char *routine;
    Blocking send;
    bool checks_first;
  } cases[] = {{"MPI_SEND", MPI_Send, false},
               {"MPI_RSEND", MPI_Rsend, true},
               {"MPI_SSEND", MPI_Ssend, false},
               {"MPI_BSEND", MPI_Bsend, false}};
  int data = 5;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.routine);
    EXPECT_EQ(c.send(&data, 1, MPI_INT, MPI_PROC_NULL, 3, MPI_COMM_WORLD), MPI_SUCCESS);
    // A count of -1 shows the order of steps: a routine that looks at the destination first
    // returns success, while MPI_Rsend checks its arguments first and reports the count.
    const int code = c.send(&data, -1, MPI_INT, MPI_PROC_NULL, 3, MPI_COMM_WORLD);
    if (c.checks_first) {
      // This also empties the record, which is why the check after the loop can expect no failures
      // at all.
      expect_raised(MPI_ERR_COUNT, c.routine, MPI_COMM_WORLD);
      EXPECT_NE(code, MPI_SUCCESS);
    } else {
      EXPECT_EQ(code, MPI_SUCCESS);
    }
  }
  EXPECT_TRUE(g_raised.empty());
  int flag;
  MPI_Status status;
  // The wildcards match a message of any source and tag, so a send that had gone to the process
  // itself would be found here.
  EXPECT_EQ(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 0) << "nothing was sent";
}

TEST_F(ProcNull, NonblockingSendsHandOutACompleteRequest) {
  const struct {
    const char *routine;
    Nonblocking send;
  } cases[] = {{"MPI_ISEND", MPI_Isend},
               {"MPI_IRSEND", MPI_Irsend},
               {"MPI_ISSEND", MPI_Issend},
               {"MPI_IBSEND", MPI_Ibsend}};
  int data = 5;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.routine);
    MPI_Request request = MPI_REQUEST_NULL;
    ASSERT_EQ(c.send(&data, 1, MPI_INT, MPI_PROC_NULL, 3, MPI_COMM_WORLD, &request), 0);
    ASSERT_NE(request, MPI_REQUEST_NULL);
    // Read straight after the call, before any wait or progress step could have completed the
    // request.
    EXPECT_EQ(request->is_complete, 1);
    EXPECT_EQ(request->kind, MPIR_REQ_SEND);
    MPI_Status status = kUnwritten;
    EXPECT_EQ(MPI_Wait(&request, &status), MPI_SUCCESS);
    // The wait released the request as well as completing it, so every case leaves the send pool
    // as it found it.
    EXPECT_EQ(request, MPI_REQUEST_NULL);
    expect_status(status, kUnwritten);  // a send has no status of its own
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(ProcNull, ReceivesAndProbesReportTheEmptySourceAndTag) {
  int data = 5;
  MPI_Status status = kUnwritten;
  // MPI_Recv returns before its checks; MPI_ERROR and the fifth word stay.
  EXPECT_EQ(MPI_Recv(&data, -1, MPI_INT, MPI_PROC_NULL, 3, MPI_COMM_NULL, &status), 0);
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 14, 1234});

  MPI_Request request = MPI_REQUEST_NULL;
  ASSERT_EQ(MPI_Irecv(&data, 1, MPI_INT, MPI_PROC_NULL, 3, MPI_COMM_WORLD, &request), 0);
  // There is nothing to wait for, but the request still has to go through MPI_Wait to be released
  // and to hand over its status.
  EXPECT_EQ(request->is_complete, 1);
  status = kUnwritten;
  EXPECT_EQ(MPI_Wait(&request, &status), MPI_SUCCESS);
  // All five words come from the request, which the allocation cleared.
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 0, 0});

  status = kUnwritten;
  EXPECT_EQ(MPI_Probe(MPI_PROC_NULL, 3, MPI_COMM_WORLD, &status), 0);
  // A probe has no request to copy from, so it writes only count, source and tag; 14 and 1234 are
  // still the values from before the call.
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 14, 1234});
  status = kUnwritten;
  // Starts at 0 so that the 1 must come from the routine: a probe of the null source reports a
  // match although no message exists.
  int flag = 0;
  EXPECT_EQ(MPI_Iprobe(MPI_PROC_NULL, 3, MPI_COMM_WORLD, &flag, &status), 0);
  EXPECT_EQ(flag, 1);
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 14, 1234});
  EXPECT_EQ(data, 5);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(ProcNull, CombinedCallsMoveNothing) {
  // The two values differ, so a copy from the send side to the receive side would turn the 6 into
  // 5.
  int sent = 5, received = 6;
  MPI_Status status = kUnwritten;
  EXPECT_EQ(MPI_Sendrecv(&sent, 1, MPI_INT, MPI_PROC_NULL, 1, &received, 1, MPI_INT, MPI_PROC_NULL,
                         2, MPI_COMM_WORLD, &status),
            0);
  // Unlike MPI_Recv, the combined calls overwrite all five words, so the 14 and 1234 set before
  // the call come back as 0.
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 0, 0});
  status = kUnwritten;
  EXPECT_EQ(MPI_Sendrecv_replace(&received, 1, MPI_INT, MPI_PROC_NULL, 1, MPI_PROC_NULL, 2,
                                 MPI_COMM_WORLD, &status),
            0);
  expect_status(status, {0, MPI_PROC_NULL, MPI_ANY_TAG, 0, 0});
  EXPECT_EQ(received, 6);
  EXPECT_TRUE(g_raised.empty());
}

}  // namespace
