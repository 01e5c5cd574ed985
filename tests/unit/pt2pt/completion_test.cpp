// The six array routines over the same arrays of requests: null ones, one complete and one
// pending, two complete at once, inactive persistent ones; and how each reports a failure.
#include <gtest/gtest.h>

#include <vector>

#include "device/transfer.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/handle_table.h"
#include "mpi/pt2pt/completion.h"
#include "mpi/pt2pt/status.h"
#include "pt2pt_fixture.h"

namespace {

// Drives the array completion routines through one table, so that a scenario is written once as a
// loop over kRoutines. Three adapters, covering the blocking and the testing form between them,
// turn the differing output arguments into one Outcome. The tests build their requests with the
// fixture helpers, as messages from the process to itself, make the call, and then check both the
// Outcome and what became of the request array. Where requests may be left over they go to
// clean_up, because the next pass reuses the same tags and buffers. The failure tests also check
// the error that was raised and the routine name it was raised under.
constexpr int kNone = -7;  // a field the routine does not have
// Filler put into a status before a call. A field that still equals it afterwards shows that the
// routine left that status alone.
constexpr MPI_Status kUnwritten = {77, 5, 9, 14, 1234};

// What one call of an array routine reported, in one shape for all six: `done` the indices
// it reported complete, `statuses` one per request (the "any" routines' one status goes to
// the slot of its index; the "some" routines' i-th status to the slot of indices[i]).
struct Outcome {
  int code = 0;
  // Stays kNone after the Wait forms, which is how the tests tell whether there is a flag to
  // check.
  int flag = kNone;
  int index = kNone;  // Waitany, Testany: the index; Waitsome, Testsome: the outcount
  std::vector<int> done;
  std::vector<MPI_Status> statuses;
  MPI_Status single = kUnwritten;  // the status of the "any" routines when no index is given
};

using Routine = Outcome (*)(std::vector<MPI_Request> &);

// `done` is derived here, not reported: these routines give no indices, so a success (with the
// flag set, for Testall) counts as all n indices and anything else as none. After an error `done`
// is empty even if some requests did complete; the statuses tell them apart.
Outcome all(std::vector<MPI_Request> &r, bool test) {
  Outcome o;
  o.statuses.assign(r.size(), kUnwritten);
  const int n = static_cast<int>(r.size());
  o.code = test ? MPI_Testall(n, r.data(), &o.flag, o.statuses.data())
                : MPI_Waitall(n, r.data(), o.statuses.data());
  if (o.code == 0 && (!test || o.flag))
    for (int i = 0; i < n; ++i) o.done.push_back(i);
  return o;
}

// The status lands in `single` first, since its slot is known only once the call has returned an
// index.
Outcome any(std::vector<MPI_Request> &r, bool test) {
  Outcome o;
  o.statuses.assign(r.size(), kUnwritten);
  const int n = static_cast<int>(r.size());
  o.code = test ? MPI_Testany(n, r.data(), &o.index, &o.flag, &o.single)
                : MPI_Waitany(n, r.data(), &o.index, &o.single);
  // The index is used whatever the return code, so a request that completed with an error is still
  // recorded. Both kNone and MPI_UNDEFINED must be negative for this check to skip them.
  if (o.index >= 0) {
    o.done.push_back(o.index);
    o.statuses[o.index] = o.single;
  }
  return o;
}

// The routine packs its results at the front of both arrays, so they are spread back to the
// requests' own slots. With outcount 1 and indices[0] = 1, statuses[0] ends up in slot 1 and slot
// 0 keeps kUnwritten.
Outcome some(std::vector<MPI_Request> &r, bool test) {
  Outcome o;
  const int n = static_cast<int>(r.size());
  std::vector<int> indices(r.size(), kNone);
  std::vector<MPI_Status> statuses(r.size(), kUnwritten);
  o.code = test ? MPI_Testsome(n, r.data(), &o.index, indices.data(), statuses.data())
                : MPI_Waitsome(n, r.data(), &o.index, indices.data(), statuses.data());
  o.statuses.assign(r.size(), kUnwritten);
  // A negative outcount, kNone or MPI_UNDEFINED, makes this loop run zero times; nothing else
  // guards against it.
  for (int i = 0; i < o.index; ++i) {
    o.done.push_back(indices[i]);
    o.statuses[indices[i]] = statuses[i];
  }
  return o;
}

struct ArrayRoutine {
  const char *name;
  Routine call;
};

// The names are more than trace labels: the tests branch on them and pass them to expect_raised as
// the name an error must be raised under, so the spelling matters. The lambdas capture nothing,
// which lets them convert to the plain function pointer Routine.
const ArrayRoutine kRoutines[] = {
    {"MPI_WAITALL", [](std::vector<MPI_Request> &r) { return all(r, false); }},
    {"MPI_TESTALL", [](std::vector<MPI_Request> &r) { return all(r, true); }},
    {"MPI_WAITANY", [](std::vector<MPI_Request> &r) { return any(r, false); }},
    {"MPI_TESTANY", [](std::vector<MPI_Request> &r) { return any(r, true); }},
    {"MPI_WAITSOME", [](std::vector<MPI_Request> &r) { return some(r, false); }},
    {"MPI_TESTSOME", [](std::vector<MPI_Request> &r) { return some(r, true); }},
};

void expect_empty(const MPI_Status &s) {
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.MPI_SOURCE, MPI_ANY_SOURCE);
  EXPECT_EQ(s.MPI_TAG, MPI_ANY_TAG);
  EXPECT_EQ(s.MPI_ERROR, 0);
}

// A tag doubles as the index of its buffer in received_, so tags given to these helpers must lie
// in 0 to 99, and two open receives must not share one.
class Completion : public Pt2pt {
 protected:
  // A receive whose message (`length` ints, tag `tag`) has arrived already.
  MPI_Request arrived(int tag, int length = 1) {
    // The value is derived from the tag so that a test can recognise the message: arrived(1)
    // delivers 100.
    std::vector<int> data(static_cast<size_t>(length), tag * 100);
    // The blocking send precedes its receive, which works because a message this small does not
    // have to wait for one.
    EXPECT_EQ(MPI_Send(data.data(), length, MPI_INT, 0, tag, MPI_COMM_WORLD), 0);
    // The receive has room for one int whatever was sent, so a length of 2 offers 8 bytes to a
    // 4-byte buffer and gives a truncated receive.
    return posted(tag);
  }
  // A receive of one int that nothing has been sent for (yet).
  MPI_Request posted(int tag) {
    MPI_Request request = MPI_REQUEST_NULL;
    EXPECT_EQ(MPI_Irecv(&received_[tag], 1, MPI_INT, 0, tag, MPI_COMM_WORLD, &request), 0);
    return request;
  }
  // An inactive persistent receive, as its creating call leaves it.
  MPI_Request inactive_persistent() {
    MPI_Request request = MPI_REQUEST_NULL;
    // Without an MPI_Start the request stays inactive, so no message is expected for it.
    EXPECT_EQ(MPI_Recv_init(&received_[99], 1, MPI_INT, 0, 99, MPI_COMM_WORLD, &request), 0);
    return request;
  }
  // Gives back whatever a call left: the receives whose messages were sent take them, the
  // others are cancelled.
  void clean_up(std::vector<MPI_Request> &requests) {
    // Draining comes first so that is_complete, read below, already covers messages that had been
    // sent but not yet taken in.
    drain();
    for (MPI_Request &r : requests) {
      if (r == MPI_REQUEST_NULL) continue;
      MPI_Status status;
      // Cancelling is for receives still waiting for a message. A completed one or an inactive
      // persistent one goes straight to the free below.
      if (MPIR_Request_active(r) && !r->is_complete) {
        EXPECT_EQ(MPI_Cancel(&r), 0);
        EXPECT_EQ(MPI_Wait(&r, &status), 0);
      }
      // Checked again because the wait above may have freed the request and nulled its slot.
      if (r != MPI_REQUEST_NULL) {
        EXPECT_EQ(MPI_Request_free(&r), 0);
      }
    }
  }

  // Members, not locals, because a pending receive may be written to long after the helper that
  // posted it has returned. Slot 99 belongs to inactive_persistent.
  int received_[100] = {};
};

TEST_F(Completion, NullAndInactiveRequestsReportNothingToWaitFor) {
  for (const ArrayRoutine &routine : kRoutines) {
    SCOPED_TRACE(routine.name);
    std::vector<MPI_Request> requests = {MPI_REQUEST_NULL, inactive_persistent()};
    // Taken before the call, which gets the vector by reference and could replace the handle.
    MPIR_Request *persistent = requests[1];
    const Outcome o = routine.call(requests);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(requests[1], persistent) << "a persistent request keeps its slot";
    const std::string name = routine.name;
    if (name == "MPI_WAITALL" || name == "MPI_TESTALL") {
      expect_empty(o.statuses[0]);
      expect_empty(o.statuses[1]);
    } else if (name == "MPI_WAITANY" || name == "MPI_TESTANY") {
      // The "any" routines have no index to give here, so their status is found in `single` and
      // not in a slot.
      EXPECT_EQ(o.index, MPI_UNDEFINED);
      expect_empty(o.single);
    } else {
      EXPECT_EQ(o.index, MPI_UNDEFINED) << "outcount";
    }
    // With nothing to wait for, the Test forms must report true, not "not yet"; a caller polling
    // on the flag would otherwise loop for ever.
    if (o.flag != kNone) {
      EXPECT_EQ(o.flag, 1);
    }
    EXPECT_EQ(MPI_Request_free(&requests[1]), 0);
  }
  // A count of zero must succeed too, whatever pointers an empty vector hands over.
  std::vector<MPI_Request> none;
  for (const ArrayRoutine &routine : kRoutines) {
    EXPECT_EQ(routine.call(none).code, 0);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Completion, OneCompleteAndOnePending) {
  for (const ArrayRoutine &routine : kRoutines) {
    if (std::string(routine.name) == "MPI_WAITALL") continue;  // it would wait for ever
    SCOPED_TRACE(routine.name);
    // The complete one comes first, so index 0 is the one right answer for the routines that
    // report indices.
    std::vector<MPI_Request> requests = {arrived(1), posted(2)};
    const Outcome o = routine.call(requests);
    EXPECT_EQ(o.code, 0);
    if (std::string(routine.name) == "MPI_TESTALL") {
      // All or nothing: nothing is freed and no status written.
      EXPECT_EQ(o.flag, 0);
      EXPECT_NE(requests[0], MPI_REQUEST_NULL);
      EXPECT_EQ(o.statuses[0].count, kUnwritten.count);
    } else {
      EXPECT_EQ(o.done, std::vector<int>{0});
      EXPECT_EQ(requests[0], MPI_REQUEST_NULL);
      EXPECT_EQ(o.statuses[0].MPI_TAG, 1);
      // The count is in bytes: one int.
      EXPECT_EQ(o.statuses[0].count, 4);
      EXPECT_EQ(received_[1], 100);
      if (o.flag != kNone) {
        EXPECT_EQ(o.flag, 1);
      }
    }
    EXPECT_NE(requests[1], MPI_REQUEST_NULL) << "the pending one stays";
    // Cancels the receive for tag 2 and, after Testall, also frees the completed request that the
    // call left in place. Otherwise the next pass would post a second receive for tag 2 into the
    // same buffer.
    clean_up(requests);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Completion, TwoCompleteAtOnce) {
  for (const ArrayRoutine &routine : kRoutines) {
    SCOPED_TRACE(routine.name);
    std::vector<MPI_Request> requests = {arrived(3), arrived(4)};
    const Outcome o = routine.call(requests);
    EXPECT_EQ(o.code, 0);
    const std::string name = routine.name;
    // The "any" routines take the lowest index; the others both, in ascending order.
    const std::vector<int> want =
        name == "MPI_WAITANY" || name == "MPI_TESTANY" ? std::vector<int>{0} : std::vector{0, 1};
    EXPECT_EQ(o.done, want);
    for (int i : o.done) {
      EXPECT_EQ(requests[i], MPI_REQUEST_NULL);
      // Ties a status to its request: index 0 was sent with tag 3, index 1 with tag 4.
      EXPECT_EQ(o.statuses[i].MPI_TAG, 3 + i);
      EXPECT_EQ(o.statuses[i].MPI_ERROR, 0);
    }
    // After the "any" routines the request at index 1 is complete but still held, and is freed
    // here.
    clean_up(requests);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Completion, WaitallFinishesTheSendsBeforeItWaitsForAReceive) {
  // Posted in the order receive, send; a rendezvous send to the process itself completes
  // only when its receive takes the data.
  std::vector<unsigned char> data = pattern(kRendezvous), buffer(kRendezvous);
  MPI_Request requests[2];
  // The receive is started first but stored second, so the send sits ahead of it in the array
  // handed to Waitall.
  ASSERT_EQ(MPI_Irecv(buffer.data(), kRendezvous, MPI_BYTE, 0, 5, MPI_COMM_WORLD, &requests[1]), 0);
  ASSERT_EQ(MPI_Isend(data.data(), kRendezvous, MPI_BYTE, 0, 5, MPI_COMM_WORLD, &requests[0]), 0);
  MPI_Status statuses[2] = {kUnwritten, kUnwritten};
  EXPECT_EQ(MPI_Waitall(2, requests, statuses), 0);
  EXPECT_EQ(requests[0], MPI_REQUEST_NULL);
  EXPECT_EQ(requests[1], MPI_REQUEST_NULL);
  EXPECT_EQ(statuses[0].count, kUnwritten.count) << "a send has no status";
  EXPECT_EQ(statuses[1].count, kRendezvous);
  EXPECT_EQ(buffer, data);
}

TEST_F(Completion, AnActivePersistentRequestIsDeactivatedAndKept) {
  int value = 0, sent = 42;
  MPIR_Datatype *ints = static_cast<MPIR_Datatype *>(MPIR_ToPointer(MPI_INT));
  // Read before the persistent request exists, so that the comparison at the end shows whether
  // freeing it returned the references it took.
  const int type_refs = ints->ref_count, comm_refs = MPIR_COMM_WORLD->ref_count;
  MPI_Request made = MPI_REQUEST_NULL;
  ASSERT_EQ(MPI_Recv_init(&value, 1, MPI_INT, 0, 6, MPI_COMM_WORLD, &made), 0);
  // The handle is viewed as the persistent structure to reach `active`, which the MPI calls do not
  // expose.
  auto *persistent = reinterpret_cast<MPIR_PersistentRecvRequest *>(made);
  ASSERT_EQ(MPI_Start(&made), 0);
  ASSERT_EQ(MPI_Send(&sent, 1, MPI_INT, 0, 6, MPI_COMM_WORLD), 0);
  MPI_Request request = &persistent->recv.hdr;
  MPI_Status status;
  EXPECT_EQ(MPI_Wait(&request, &status), 0);
  EXPECT_EQ(request, &persistent->recv.hdr) << "kept in its slot";
  EXPECT_EQ(persistent->active, 0);
  EXPECT_EQ(status.MPI_TAG, 6);
  EXPECT_EQ(value, 42);
  // Cancel refuses an inactive one; freeing it gives up its references.
  EXPECT_EQ(MPI_Cancel(&request), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_CANCEL", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(&request), 0);
  EXPECT_EQ(request, MPI_REQUEST_NULL);
  EXPECT_EQ(ints->ref_count, type_refs);
  EXPECT_EQ(MPIR_COMM_WORLD->ref_count, comm_refs);
}

// ---- Failures ----

TEST_F(Completion, ATruncatedReceiveInWaitall) {
  // One that succeeds, one truncated (two ints for a buffer of one) and one for which nothing was
  // sent.
  std::vector<MPI_Request> requests = {arrived(10), arrived(11, 2), posted(12)};
  MPI_Status statuses[3] = {kUnwritten, kUnwritten, kUnwritten};
  // The call has to return although the third receive can never complete: a failure ends the
  // waiting, and the unfinished request is marked MPI_ERR_PENDING.
  EXPECT_EQ(MPI_Waitall(3, requests.data(), statuses), MPI_ERR_IN_STATUS);
  expect_raised(MPI_ERR_IN_STATUS, "MPI_WAITALL", MPI_COMM_WORLD);
  EXPECT_EQ(statuses[0].MPI_ERROR, 0) << "completed";
  EXPECT_EQ(statuses[1].MPI_ERROR, MPI_ERR_TRUNCATE);
  EXPECT_EQ(statuses[2].MPI_ERROR, MPI_ERR_PENDING);
  EXPECT_EQ(requests[0], MPI_REQUEST_NULL);
  EXPECT_NE(requests[2], MPI_REQUEST_NULL);
  clean_up(requests);
}

TEST_F(Completion, WaitAndTestReportARequestsOwnCode) {
  for (bool test : {false, true}) {
    MPI_Request request = arrived(13, 2);
    MPI_Status status;
    int flag = 0;
    const int code = test ? MPI_Test(&request, &flag, &status) : MPI_Wait(&request, &status);
    EXPECT_EQ(code, MPI_ERR_TRUNCATE);
    expect_raised(MPI_ERR_TRUNCATE, test ? "MPI_TEST" : "MPI_WAIT", MPI_COMM_WORLD);
    EXPECT_EQ(status.MPI_ERROR, MPI_ERR_TRUNCATE);
    // The bytes that were stored, 4, not the 8 that were sent.
    EXPECT_EQ(status.count, 4);
    // Wrapped in a vector for clean_up, which accepts the request whether the failing call freed
    // it or not.
    std::vector<MPI_Request> left = {request};
    clean_up(left);
  }
}

TEST_F(Completion, TestallWritesItsFlagWhenATestFails) {
  // The receive completes, truncated, inside the test of Testall's counting pass: the
  // routine's own progress step takes the first packet, the request's test the second.
  MPI_Request request = posted(20);
  int unmatched = 1, longer[2] = {7, 8};
  ASSERT_EQ(MPI_Send(&unmatched, 1, MPI_INT, 0, 21, MPI_COMM_WORLD), 0);
  ASSERT_EQ(MPI_Send(longer, 2, MPI_INT, 0, 20, MPI_COMM_WORLD), 0);
  // A value that is neither true nor false, so a 0 afterwards must have been written by the call.
  int flag = 77;
  MPI_Status status = kUnwritten;
  EXPECT_EQ(MPI_Testall(1, &request, &flag, &status), MPI_ERR_IN_STATUS);
  expect_raised(MPI_ERR_IN_STATUS, "MPI_TESTALL", MPI_COMM_WORLD);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(status.MPI_ERROR, MPI_ERR_TRUNCATE);
  // A later call completes it, flag set, the error in its status.
  EXPECT_EQ(MPI_Testall(1, &request, &flag, &status), MPI_ERR_IN_STATUS);
  expect_raised(MPI_ERR_IN_STATUS, "MPI_TESTALL", MPI_COMM_WORLD);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(request, MPI_REQUEST_NULL);
  EXPECT_EQ(status.MPI_ERROR, MPI_ERR_TRUNCATE);
  EXPECT_EQ(received_[20], 7) << "the part that fitted";
  // Takes the message with tag 21, which no receive has matched, so that it does not stay queued.
  MPI_Recv(&unmatched, 1, MPI_INT, 0, 21, MPI_COMM_WORLD, &status);
}

TEST_F(Completion, SomeRoutinesKeepAFailingReceivesOwnError) {
  for (bool test : {false, true}) {
    SCOPED_TRACE(test ? "MPI_TESTSOME" : "MPI_WAITSOME");
    std::vector<MPI_Request> requests = {arrived(30), arrived(31, 2), arrived(32)};
    std::vector<MPI_Request> copy = requests;
    const Outcome o = some(requests, test);
    EXPECT_EQ(o.code, MPI_ERR_IN_STATUS);
    expect_raised(MPI_ERR_IN_STATUS, test ? "MPI_TESTSOME" : "MPI_WAITSOME", MPI_COMM_WORLD);
    // The failure in the middle does not hold back its neighbours: the three are reported
    // together, and just the second status carries an error.
    EXPECT_EQ(o.done, (std::vector{0, 1, 2}));
    EXPECT_EQ(o.statuses[0].MPI_ERROR, 0);
    EXPECT_EQ(o.statuses[1].MPI_ERROR, MPI_ERR_TRUNCATE);
    EXPECT_EQ(o.statuses[1].MPI_TAG, 31);
    EXPECT_EQ(o.statuses[2].MPI_ERROR, 0);
  }
}

TEST_F(Completion, AnyRoutinesRaiseTheCodeItself) {
  for (bool test : {false, true}) {
    const char *name = test ? "MPI_TESTANY" : "MPI_WAITANY";
    SCOPED_TRACE(name);
    // The pending receive comes first, so the routine must pass over index 0 to find the failed
    // one.
    std::vector<MPI_Request> requests = {posted(40), arrived(41, 2)};
    const Outcome o = any(requests, test);
    // With a single status there is nothing to tell apart, so the request's own code comes back
    // instead of MPI_ERR_IN_STATUS.
    EXPECT_EQ(o.code, MPI_ERR_TRUNCATE);
    expect_raised(MPI_ERR_TRUNCATE, name, MPI_COMM_WORLD);
    EXPECT_EQ(o.index, 1);
    EXPECT_EQ(requests[1], MPI_REQUEST_NULL) << "freed all the same";
    EXPECT_EQ(o.single.MPI_ERROR, MPI_ERR_TRUNCATE);
    clean_up(requests);
  }
}

TEST_F(Completion, AFreedRequestIsRefusedByEveryRoutine) {
  MPI_Request request = arrived(50);
  // MPI_Wait nulls the variable it is given, so this second copy is what still holds the old
  // handle.
  MPI_Request stale = request;
  MPI_Status status;
  ASSERT_EQ(MPI_Wait(&request, &status), 0);
  for (const ArrayRoutine &routine : kRoutines) {
    // The null entry in front is legal and must be skipped before the stale handle is reached and
    // refused.
    std::vector<MPI_Request> requests = {MPI_REQUEST_NULL, stale};
    const Outcome o = routine.call(requests);
    EXPECT_EQ(o.code, MPI_ERR_REQUEST) << routine.name;
    expect_raised(MPI_ERR_REQUEST, routine.name, MPI_COMM_WORLD);
    // For the "any" and "some" routines this also shows that no index or outcount of a completed
    // request came back with the error.
    EXPECT_EQ(o.done, std::vector<int>{}) << routine.name;
    if (std::string(routine.name) == "MPI_TESTALL") {
      EXPECT_EQ(o.flag, 0) << "written on this path too";
    }
  }
  MPI_Request copy = stale;
  int flag;
  EXPECT_EQ(MPI_Wait(&copy, &status), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_WAIT", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Test(&copy, &flag, &status), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_TEST", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Cancel(&copy), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_CANCEL", MPI_COMM_WORLD);
  EXPECT_EQ(MPI_Request_free(&copy), MPI_ERR_REQUEST);
  expect_raised(MPI_ERR_REQUEST, "MPI_REQUEST_FREE", MPI_COMM_WORLD);
}

}  // namespace
