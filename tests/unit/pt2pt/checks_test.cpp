// The argument checks of the point-to-point bindings and the creating calls of persistent
// requests: which failure each reports, under which name and on which communicator, and that
// a failing call, or a start the device refuses, starts nothing.
#include <gtest/gtest.h>

#include <climits>

#include "pt2pt_fixture.h"

namespace {

struct Args {
  MPI_Comm comm;
  MPI_Datatype datatype;
  int count;
  int tag;
  int rank;  // destination or source
};

int buffer[4];
int other[4];

// A request a failing call must not have stored; one that a passing call returns is waited
// for.
int finish(int code, MPI_Request request, MPI_Request sentinel) {
  if (code != MPI_SUCCESS) {
    EXPECT_EQ(request, sentinel) << "a failing call stored a request";
    return code;
  }
  MPI_Status status;
  return MPI_Wait(&request, &status);
}

MPI_Request sentinel() { return reinterpret_cast<MPI_Request>(&other[0]); }

template <auto Start>
int nonblocking(const Args &a) {
  MPI_Request request = sentinel();
  return finish(Start(buffer, a.count, a.datatype, a.rank, a.tag, a.comm, &request), request,
                sentinel());
}

// The creating calls of persistent requests: a failing one allocates nothing.
template <auto Init>
int persistent(const Args &a) {
  MPI_Request request = sentinel();
  const int code = Init(buffer, a.count, a.datatype, a.rank, a.tag, a.comm, &request);
  if (code != MPI_SUCCESS) {
    EXPECT_EQ(request, sentinel()) << "a failing call stored a request";
  } else {
    EXPECT_EQ(MPI_Request_free(&request), 0);
  }
  return code;
}

// Which column of the table of cases a binding follows: the rules of a send or of a receive
// for tag and rank; MPI_Bsend checks count, tag and rank before MPI_Ibsend checks the
// datatype, as MPI_Rsend_init and MPI_Ssend_init do; probes check neither datatype nor count;
// MPI_Sendrecv_replace refuses a negative count at once, then checks the datatype, then its
// receive's and its send's arguments.
enum Column { kSend, kBsend, kRecv, kProbe, kReplaceSend, kReplaceRecv, kColumns };

struct Binding {
  const char *routine;
  Column column;
  int (*call)(const Args &);
};

const Binding kBindings[] = {
    {"MPI_SEND", kSend,
     [](const Args &a) { return MPI_Send(buffer, a.count, a.datatype, a.rank, a.tag, a.comm); }},
    {"MPI_RSEND", kSend,
     [](const Args &a) { return MPI_Rsend(buffer, a.count, a.datatype, a.rank, a.tag, a.comm); }},
    {"MPI_SSEND", kSend,
     [](const Args &a) { return MPI_Ssend(buffer, a.count, a.datatype, a.rank, a.tag, a.comm); }},
    {"MPI_BSEND", kBsend,
     [](const Args &a) { return MPI_Bsend(buffer, a.count, a.datatype, a.rank, a.tag, a.comm); }},
    {"MPI_ISEND", kSend, nonblocking<MPI_Isend>},
    {"MPI_IRSEND", kSend, nonblocking<MPI_Irsend>},
    {"MPI_ISSEND", kSend, nonblocking<MPI_Issend>},
    {"MPI_IBSEND", kSend, nonblocking<MPI_Ibsend>},
    {"MPI_SEND_INIT", kSend, persistent<MPI_Send_init>},
    {"MPI_BSEND_INIT", kSend, persistent<MPI_Bsend_init>},
    {"MPI_RSEND_INIT", kBsend, persistent<MPI_Rsend_init>},
    {"MPI_SSEND_INIT", kBsend, persistent<MPI_Ssend_init>},
    {"MPI_RECV_INIT", kRecv, persistent<MPI_Recv_init>},
    {"MPI_RECV", kRecv,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Recv(buffer, a.count, a.datatype, a.rank, a.tag, a.comm, &status);
     }},
    {"MPI_IRECV", kRecv, nonblocking<MPI_Irecv>},
    {"MPI_PROBE", kProbe,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Probe(a.rank, a.tag, a.comm, &status);
     }},
    {"MPI_IPROBE", kProbe,
     [](const Args &a) {
       MPI_Status status;
       int flag;
       return MPI_Iprobe(a.rank, a.tag, a.comm, &flag, &status);
     }},
    // The combined calls, once with the arguments on the send side, once on the receive side;
    // the other side is MPI_PROC_NULL.
    {"MPI_SENDRECV", kSend,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Sendrecv(buffer, a.count, a.datatype, a.rank, a.tag, other, 1, MPI_INT,
                           MPI_PROC_NULL, 0, a.comm, &status);
     }},
    {"MPI_SENDRECV", kRecv,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Sendrecv(other, 1, MPI_INT, MPI_PROC_NULL, 0, buffer, a.count, a.datatype, a.rank,
                           a.tag, a.comm, &status);
     }},
    {"MPI_SENDRECV_REPLACE", kReplaceSend,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Sendrecv_replace(buffer, a.count, a.datatype, a.rank, a.tag, MPI_PROC_NULL, 0,
                                   a.comm, &status);
     }},
    {"MPI_SENDRECV_REPLACE", kReplaceRecv,
     [](const Args &a) {
       MPI_Status status;
       return MPI_Sendrecv_replace(buffer, a.count, a.datatype, MPI_PROC_NULL, 0, a.rank, a.tag,
                                   a.comm, &status);
     }},
};

constexpr int kPasses = 0;  // the checks let it through (the call is not made: it would block)
constexpr int kNoComm = MPIR_ERR_COMM_NULL;
constexpr int kNoType = MPIR_ERR_TYPE_NULL;
constexpr int kComm = MPI_ERR_COMM, kType = MPI_ERR_TYPE, kCount = MPI_ERR_COUNT;
constexpr int kTag = MPI_ERR_TAG, kRank = MPI_ERR_RANK;
constexpr MPI_Comm kSelf = MPI_COMM_SELF;  // of one process: rank 0 is valid, 1 is not

// Expected per column: an error class, or a code of its own (MPIR_ERR_COMM_NULL,
// MPIR_ERR_TYPE_NULL).
struct Case {
  const char *what;
  Args args;
  int expected[kColumns];
  bool on_world;  // raised on MPI_COMM_WORLD rather than on the communicator
};

// clang-format off
const Case kCases[] = {
    // name, {comm, datatype, count, tag, rank},
    //  {send,   bsend,   recv,    probe,   rep.send, rep.recv}, raised on MPI_COMM_WORLD
    {"null communicator", {MPI_COMM_NULL, MPI_INT, 1, 0, 0},
     {kNoComm, kNoComm, kNoComm, kNoComm, kNoComm, kNoComm}, true},
    {"a group as communicator", {MPI_GROUP_EMPTY, MPI_INT, 1, 0, 0},
     {kComm,   kComm,   kComm,   kComm,   kComm,   kComm}, true},
    {"null communicator and datatype", {MPI_COMM_NULL, MPI_DATATYPE_NULL, -1, -5, 7},
     {kNoComm, kNoComm, kNoComm, kNoComm, kNoComm, kNoComm}, true},
    {"null datatype", {kSelf, MPI_DATATYPE_NULL, 1, 0, 0},
     {kNoType, kNoType, kNoType, kPasses, kNoType, kNoType}, false},
    {"null datatype, negative count", {kSelf, MPI_DATATYPE_NULL, -1, 0, 0},
     {kNoType, kCount,  kNoType, kPasses, kCount,  kCount}, false},
    {"a communicator as datatype", {kSelf, MPI_COMM_WORLD, 1, 0, 0},
     {kType,   kType,   kType,   kPasses, kType,   kType}, false},
    {"negative count", {kSelf, MPI_INT, -1, 0, 0},
     {kCount,  kCount,  kCount,  kPasses, kCount,  kCount}, false},
    {"tag MPI_ANY_TAG", {kSelf, MPI_INT, 1, MPI_ANY_TAG, 0},
     {kTag,    kTag,    kPasses, kPasses, kTag,    kPasses}, false},
    {"tag -2", {kSelf, MPI_INT, 1, -2, 0},
     {kTag,    kTag,    kTag,    kTag,    kTag,    kTag}, false},
    {"tag above the largest", {kSelf, MPI_INT, 1, 0x40000000, 0},
     {kTag,    kTag,    kTag,    kTag,    kTag,    kTag}, false},
    {"rank the size", {kSelf, MPI_INT, 1, 0, 1},
     {kRank,   kRank,   kRank,   kRank,   kRank,   kRank}, false},
    {"rank MPI_ANY_SOURCE", {kSelf, MPI_INT, 1, 0, MPI_ANY_SOURCE},
     {kRank,   kRank,   kPasses, kPasses, kRank,   kPasses}, false},
    {"rank -3", {kSelf, MPI_INT, 1, 0, -3},
     {kRank,   kRank,   kRank,   kRank,   kRank,   kRank}, false},
    // The last failing check wins.
    {"count, tag and rank", {kSelf, MPI_INT, -1, -5, 1},
     {kRank,   kRank,   kRank,   kRank,   kCount,  kCount}, false},
    {"count and tag", {kSelf, MPI_INT, -1, -5, 0},
     {kTag,    kTag,    kTag,    kTag,    kCount,  kCount}, false},
    {"tag and rank", {kSelf, MPI_INT, 1, -5, 1},
     {kRank,   kRank,   kRank,   kRank,   kRank,   kRank}, false},
};
// clang-format on

using Checks = Pt2pt;

TEST_F(Checks, EveryBindingReportsTheFailureItsOrderOfChecksFinds) {
  for (const Binding &b : kBindings) {
    for (const Case &c : kCases) {
      const int want = c.expected[b.column];
      if (want == kPasses) continue;
      SCOPED_TRACE(testing::Message() << b.routine << ": " << c.what);
      const int code = b.call(c.args);
      ASSERT_EQ(g_raised.size(), 1u);
      EXPECT_EQ(g_raised[0].code, code) << "the code returned is the code reported";
      if (want >= 64) {
        EXPECT_EQ(code, want);
      } else {
        int error_class;
        MPI_Error_class(code, &error_class);
        EXPECT_EQ(error_class, want);
      }
      EXPECT_EQ(g_raised[0].routine, b.routine);
      EXPECT_EQ(g_raised[0].comm, c.on_world ? MPI_COMM_WORLD : kSelf);
      g_raised.clear();
    }
  }
}

TEST_F(Checks, TheFailuresOfEarlierChecksStillTakeTheirMessages) {
  const int rank_error = MPI_Send(buffer, -1, MPI_INT, 1, -5, kSelf);
  EXPECT_EQ(text_of(rank_error), "Invalid rank 1");
  // The count's and the tag's messages took the two ring positions before the rank's.
  const int position = rank_error >> 12;
  EXPECT_EQ(text_of(MPIR_ERR_TAG_INVALID | (position - 1) << 12), "Invalid message tag -5");
  EXPECT_EQ(text_of(MPIR_ERR_COUNT_INVALID | (position - 2) << 12), "Invalid count argument is -1");
  g_raised.clear();
}

TEST_F(Checks, TheLimitsThemselvesAreAccepted) {
  int sent[2] = {11, 12}, received[2] = {0, 0};
  ASSERT_EQ(MPI_Send(sent, 2, MPI_INT, 0, 0x3fffffff, kSelf), MPI_SUCCESS);
  MPI_Status status;
  ASSERT_EQ(MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, kSelf, &status), MPI_SUCCESS);
  EXPECT_EQ(status.MPI_TAG, 0x3fffffff);
  ASSERT_EQ(MPI_Recv(received, 2, MPI_INT, MPI_ANY_SOURCE, MPI_ANY_TAG, kSelf, &status),
            MPI_SUCCESS);
  EXPECT_EQ(status.MPI_SOURCE, 0);
  EXPECT_EQ(status.count, 8);
  EXPECT_EQ(received[1], 12);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Checks, AStartTheDeviceRefusesLeavesNoRequest) {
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

TEST_F(Checks, SsendThatCannotStartLeavesNoRequest) {
  double value = 1.0;
  EXPECT_EQ(MPI_Ssend(&value, INT_MAX, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD), MPI_ERR_COUNT);
  expect_raised(MPI_ERR_COUNT, "MPI_SSEND", MPI_COMM_WORLD);
}

}  // namespace
