// The collective bindings: their checks in order (the last failing check of step 3 winning),
// the early returns, the dispatch through the communicator's table with the use-return flag
// set and restored, the single report of a failing slot, and the intercommunicator table.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "coll_fixture.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"

namespace {

// Drives the collective bindings through small lambdas and checks where each call ends: in a
// report on one of two communicators, in a slot of the communicator's table, or in an early
// return. Tables of Case entries describe the calls, and CollBindings::expect runs one and
// compares what the logs g_raised and g_slot_calls hold afterwards. The table given to bind
// decides what a dispatched call meets: the recording table logs it, the intercommunicator table
// refuses it. Because the logs and the flag in comm_record_ are shared, they are cleared or set
// before a call whose effect is measured.
constexpr int kClassAndKind = (1 << tarvo::errors::kPositionShift) - 1;

// A handle that names a record of another kind: the communicator MPI_COMM_WORLD.
constexpr MPI_Datatype kNotAType = MPI_COMM_WORLD;

// Each outcome also fixes which log may have an entry: the two raised ones allow only g_raised,
// Dispatched only g_slot_calls, and ReturnedAtOnce neither.
enum class Outcome { RaisedOnWorld, RaisedOnComm, Dispatched, ReturnedAtOnce };

// The helpers below fill this by position, so reordering the fields means changing them too. Only
// the fields that belong to the outcome are read: code and text for a raised failure, slot for a
// dispatched call.
struct Case {
  const char *what;
  std::function<int()> call;
  Outcome outcome;
  int code = 0;                             // class and kind of a raised failure
  MPIR_Coll_slot slot = MPIR_COLL_barrier;  // the slot a dispatched call reaches
  const char *text = nullptr;               // the failure's message, where it matters
};

// The barrier slot here only fills the position before text; expect does not look at it for a
// raised outcome.
Case raised(const char *what, std::function<int()> call, Outcome on, int code,
            const char *text = nullptr) {
  return {what, std::move(call), on, code, MPIR_COLL_barrier, text};
}
// The 0 fills the code position, which a dispatched case does not use.
Case dispatched(const char *what, std::function<int()> call, MPIR_Coll_slot slot) {
  return {what, std::move(call), Outcome::Dispatched, 0, slot};
}
Case at_once(const char *what, std::function<int()> call) {
  return {what, std::move(call), Outcome::ReturnedAtOnce};
}

// The cases of one binding, which report under its routine name.
struct BindingCases {
  // Compared with the name in the raised failure, so it must be spelled as the binding reports it.
  // Dispatched and early-returning cases do not use it.
  const char *routine;
  std::vector<Case> cases;
};

// Calls that pass every check of their binding, one per slot, in slot order.
class CollCalls : public CollWorld {
 protected:
  // The position in the array is the slot number: tests pair calls[slot] with
  // MPIR_Coll_routine[slot], so a swapped pair would be checked under the wrong name. An entry
  // left out at the end would be an empty std::function, which throws when called. The lambdas
  // hold this and read the members at call time, so they must not outlive the fixture.
  std::array<std::function<int()>, MPIR_COLL_SLOTS> valid_calls() {
    return {
        [this] { return MPI_Barrier(comm_); },
        [this] { return MPI_Bcast(a_, 1, MPI_INT, 0, comm_); },
        [this] { return MPI_Gather(a_, 1, MPI_INT, b_, 1, MPI_INT, 0, comm_); },
        [this] { return MPI_Gatherv(a_, 1, MPI_INT, b_, counts_, displs_, MPI_INT, 0, comm_); },
        [this] { return MPI_Scatter(a_, 1, MPI_INT, b_, 1, MPI_INT, 0, comm_); },
        [this] { return MPI_Scatterv(a_, counts_, displs_, MPI_INT, b_, 1, MPI_INT, 0, comm_); },
        [this] { return MPI_Allgather(a_, 1, MPI_INT, b_, 1, MPI_INT, comm_); },
        [this] { return MPI_Allgatherv(a_, 1, MPI_INT, b_, counts_, displs_, MPI_INT, comm_); },
        [this] { return MPI_Alltoall(a_, 1, MPI_INT, b_, 1, MPI_INT, comm_); },
        [this] {
          // Both sides use the same datatype handle on purpose, since this binding refuses MPI_INT
          // paired with MPI_INTEGER.
          return MPI_Alltoallv(a_, counts_, displs_, MPI_INT, b_, counts_, displs_, MPI_INT, comm_);
        },
        [this] { return MPI_Reduce(a_, b_, 1, MPI_INT, MPI_SUM, 0, comm_); },
        [this] { return MPI_Allreduce(a_, b_, 1, MPI_INT, MPI_SUM, comm_); },
        [this] { return MPI_Reduce_scatter(a_, b_, counts_, MPI_INT, MPI_SUM, comm_); },
        [this] { return MPI_Scan(a_, b_, 1, MPI_INT, MPI_SUM, comm_); },
    };
  }

  // Two separate arrays, because the reductions refuse a call whose send and receive buffers are
  // the same.
  int a_[8] = {};
  int b_[8] = {};
  // One entry for each of the 4 ranks of comm_. The displacements are the running sums of the
  // counts: 0, then 0+1=1, 1+1=2 and 2+1=3, which stays inside the 8 elements of each buffer.
  int counts_[4] = {1, 1, 1, 1};
  int displs_[4] = {0, 1, 2, 3};
};

class CollBindings : public CollCalls {
 protected:
  void SetUp() override {
    CollCalls::SetUp();
    // From here on a call that passes its checks ends as an entry in g_slot_calls, which is how
    // expect tells a dispatch from an early return.
    bind(g_recording_table);
  }

  // N is deduced from the table, so cases can be added without keeping a count. An ASSERT that
  // fails inside expect leaves only that call of expect, and the remaining cases still run.
  template <size_t N>
  void expect_all(const BindingCases (&bindings)[N]) {
    for (const BindingCases &binding : bindings)
      for (const Case &c : binding.cases) expect(c, binding.routine);
  }

  // Runs a call with the flag clear and checks its outcome.
  void expect(const Case &c, const char *routine) {
    SCOPED_TRACE(c.what);
    g_raised.clear();
    g_slot_calls.clear();
    // With the flag clear, a failure reaches the handler and is logged; with it set, g_raised
    // would stay empty and the raised cases could not be seen.
    comm_record_->use_return_handler = 0;
    const int code = c.call();
    // Holds for every outcome, including a dispatch, during which the slot sees the flag as 1.
    EXPECT_EQ(comm_record_->use_return_handler, 0);
    switch (c.outcome) {
      case Outcome::RaisedOnWorld:
      case Outcome::RaisedOnComm:
        // The mask keeps the lowest kPositionShift bits; a shift of 3, for instance, would give
        // binary 111. Whatever a code carries above them is left out of this comparison, but the
        // next check but one compares the whole code with the one reported.
        EXPECT_EQ(code & kClassAndKind, c.code);
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_EQ(g_raised[0].code, code);
        EXPECT_EQ(g_raised[0].routine, routine);
        EXPECT_EQ(g_raised[0].comm, c.outcome == Outcome::RaisedOnWorld ? MPI_COMM_WORLD : comm_);
        // Most cases leave text null, and a null pointer must not be compared with a string.
        if (c.text != nullptr) {
          EXPECT_EQ(text_of(code), c.text);
        }
        // A failed check has to end the call before the table is used.
        EXPECT_TRUE(g_slot_calls.empty());
        break;
      case Outcome::Dispatched:
        EXPECT_EQ(code, MPI_SUCCESS);
        EXPECT_TRUE(g_raised.empty());
        ASSERT_EQ(g_slot_calls.size(), 1u);
        EXPECT_EQ(g_slot_calls[0].slot, c.slot);
        // The slot runs with the flag set, so that a failure inside it comes back as a code and
        // the binding alone reports it.
        EXPECT_EQ(g_slot_calls[0].use_return, 1);
        // The communicator's record is the last argument of every slot, whatever comes before it.
        EXPECT_EQ(g_slot_calls[0].args.back(), arg_word(comm_record_));
        break;
      case Outcome::ReturnedAtOnce:
        EXPECT_EQ(code, MPI_SUCCESS);
        EXPECT_TRUE(g_raised.empty());
        EXPECT_TRUE(g_slot_calls.empty());
        break;
    }
  }
};

constexpr auto kWorld = Outcome::RaisedOnWorld;
constexpr auto kComm = Outcome::RaisedOnComm;

// This process is rank 1 of the 4 of comm_.
TEST_F(CollBindings, DataMovementChecks) {
  // Local pointers let the lambdas capture plain copies with [=]; naming the members there would
  // capture this instead.
  int *a = a_, *b = b_, *n = counts_, *d = displs_;
  const MPI_Comm c = comm_;
  // Valid roots are 0 to 3, so -1 and 4 fail while 3 passes. Root 1 is this process, which is why
  // MPI_Gatherv checks the receive type with root 1 but not with root 0. Pairs of bad arguments
  // show the order: for MPI_Allgather with counts -5 and -7 the message names -7, because the
  // later check replaces the earlier failure. MPI_Bcast with count 0 returns at once for root 3
  // but fails for root 4, so the root is checked before the early return.
  const BindingCases bindings[] = {
      {"MPI_BARRIER",
       {raised(
            "null comm", [] { return MPI_Barrier(MPI_COMM_NULL); }, kWorld, 197),
        raised(
            "a datatype as comm", [] { return MPI_Barrier(MPI_INT); }, kWorld,
            MPIR_ERR_COMM_COOKIE),
        dispatched(
            "valid", [c] { return MPI_Barrier(c); }, MPIR_COLL_barrier)}},
      {"MPI_BCAST",
       {raised(
            "null comm first", [a] { return MPI_Bcast(a, -1, 0, -1, MPI_COMM_NULL); }, kWorld, 197),
        raised(
            "null type", [=] { return MPI_Bcast(a, 1, MPI_DATATYPE_NULL, 0, c); }, kComm, 323),
        raised(
            "not a type", [=] { return MPI_Bcast(a, 1, kNotAType, 0, c); }, kComm,
            MPIR_ERR_TYPE_COOKIE),
        raised(
            "root -1", [=] { return MPI_Bcast(a, 1, MPI_INT, -1, c); }, kComm,
            MPIR_ERR_ROOT_INVALID, "Invalid root -1"),
        raised(
            "root = size", [=] { return MPI_Bcast(a, 1, MPI_INT, 4, c); }, kComm,
            MPIR_ERR_ROOT_INVALID, "Invalid root 4"),
        raised(
            "count wins over root", [=] { return MPI_Bcast(a, -1, MPI_INT, -1, c); }, kComm,
            MPIR_ERR_COUNT_INVALID, "Invalid count argument is -1"),
        at_once("count 0", [=] { return MPI_Bcast(a, 0, MPI_INT, 3, c); }),
        raised(
            "count 0, root = size", [=] { return MPI_Bcast(a, 0, MPI_INT, 4, c); }, kComm,
            MPIR_ERR_ROOT_INVALID),
        dispatched(
            "valid", [=] { return MPI_Bcast(a, 2, MPI_INT, 3, c); }, MPIR_COLL_bcast)}},
      {"MPI_GATHER",
       {raised(
            "send type checked first",
            [=] { return MPI_Gather(a, 1, kNotAType, b, 1, MPI_DATATYPE_NULL, 0, c); }, kComm,
            MPIR_ERR_TYPE_COOKIE),
        raised(
            "null recv type", [=] { return MPI_Gather(a, 1, MPI_INT, b, 1, 0, 0, c); }, kComm, 323),
        raised(
            "send count", [=] { return MPI_Gather(a, -2, MPI_INT, b, 1, MPI_INT, 0, c); }, kComm,
            MPIR_ERR_COUNT_INVALID, "Invalid count argument is -2"),
        dispatched(
            "recv count and root left to the algorithm",
            [=] { return MPI_Gather(a, 1, MPI_INT, b, -2, MPI_INT, 9, c); }, MPIR_COLL_gather)}},
      {"MPI_GATHERV",
       {raised(
            "recv type at the root",
            [=] { return MPI_Gatherv(a, 1, MPI_INT, b, n, d, MPI_DATATYPE_NULL, 1, c); }, kComm,
            323),
        dispatched(
            "recv type elsewhere unchecked",
            [=] { return MPI_Gatherv(a, 1, MPI_INT, b, n, d, MPI_DATATYPE_NULL, 0, c); },
            MPIR_COLL_gatherv),
        raised(
            "recv type before the send type",
            [=] { return MPI_Gatherv(a, -1, kNotAType, b, n, d, MPI_DATATYPE_NULL, 1, c); }, kComm,
            323),
        raised(
            "send type replaces the count failure",
            [=] { return MPI_Gatherv(a, -1, kNotAType, b, n, d, MPI_INT, 0, c); }, kComm,
            MPIR_ERR_TYPE_COOKIE),
        raised(
            "send count", [=] { return MPI_Gatherv(a, -1, MPI_INT, b, n, d, MPI_INT, 0, c); },
            kComm, MPIR_ERR_COUNT_INVALID)}},
      {"MPI_SCATTER",
       {raised(
            "send type first",
            [=] { return MPI_Scatter(a, 1, MPI_DATATYPE_NULL, b, 1, kNotAType, 0, c); }, kComm,
            323),
        raised(
            "recv type", [=] { return MPI_Scatter(a, 1, MPI_INT, b, 1, kNotAType, 0, c); }, kComm,
            MPIR_ERR_TYPE_COOKIE),
        dispatched(
            "counts unchecked", [=] { return MPI_Scatter(a, -1, MPI_INT, b, -1, MPI_INT, 0, c); },
            MPIR_COLL_scatter)}},
      {"MPI_SCATTERV",
       {raised(
            "send type at the root",
            [=] { return MPI_Scatterv(a, n, d, MPI_DATATYPE_NULL, b, 1, kNotAType, 1, c); }, kComm,
            323),
        dispatched(
            "send type elsewhere unchecked",
            [=] { return MPI_Scatterv(a, n, d, MPI_DATATYPE_NULL, b, 1, MPI_INT, 2, c); },
            MPIR_COLL_scatterv),
        raised(
            "recv type everywhere",
            [=] { return MPI_Scatterv(a, n, d, MPI_INT, b, 1, MPI_DATATYPE_NULL, 2, c); }, kComm,
            323)}},
      {"MPI_ALLGATHER",
       {raised(
            "recv count wins", [=] { return MPI_Allgather(a, -5, MPI_INT, b, -7, MPI_INT, c); },
            kComm, MPIR_ERR_COUNT_INVALID, "Invalid count argument is -7"),
        raised(
            "types before counts",
            [=] { return MPI_Allgather(a, -5, MPI_DATATYPE_NULL, b, -7, MPI_INT, c); }, kComm, 323),
        dispatched(
            "valid", [=] { return MPI_Allgather(a, 1, MPI_INT, b, 1, MPI_INT, c); },
            MPIR_COLL_allgather)}},
      {"MPI_ALLGATHERV",
       {raised(
            "send count", [=] { return MPI_Allgatherv(a, -5, MPI_INT, b, n, d, MPI_INT, c); },
            kComm, MPIR_ERR_COUNT_INVALID),
        raised(
            "recv type", [=] { return MPI_Allgatherv(a, 1, MPI_INT, b, n, d, kNotAType, c); },
            kComm, MPIR_ERR_TYPE_COOKIE)}},
      {"MPI_ALLTOALL",
       {raised(
            "recv count wins", [=] { return MPI_Alltoall(a, -5, MPI_INT, b, -7, MPI_INT, c); },
            kComm, MPIR_ERR_COUNT_INVALID, "Invalid count argument is -7"),
        dispatched(
            "valid", [=] { return MPI_Alltoall(a, 1, MPI_INT, b, 1, MPI_INT, c); },
            MPIR_COLL_alltoall)}},
      {"MPI_ALLTOALLV",
       {raised(
            "equal types under two handles",
            [=] { return MPI_Alltoallv(a, n, d, MPI_INT, b, n, d, MPI_INTEGER, c); }, kComm,
            MPI_ERR_TYPE, "Invalid datatype argument"),
        raised(
            "null recv type",
            [=] { return MPI_Alltoallv(a, n, d, MPI_INT, b, n, d, MPI_DATATYPE_NULL, c); }, kComm,
            323)}},
  };
  expect_all(bindings);
}

// The bindings do not agree on which failure wins. For the same buffer twice and a count of -1,
// MPI_Allreduce reports the aliasing and MPI_Scan the count, so their checks cannot be merged
// without changing results. MPI_Reduce refuses aliasing at any rank, here with roots 1 and 2, yet
// lets two null buffers through although they are equal.
TEST_F(CollBindings, ReductionChecks) {
  int *a = a_, *b = b_, *n = counts_;
  const MPI_Comm c = comm_;
  const BindingCases bindings[] = {
      {"MPI_REDUCE",
       {raised(
            "aliased at the root", [=] { return MPI_Reduce(a, a, 1, MPI_INT, MPI_SUM, 1, c); },
            kComm, MPIR_ERR_BUFFER_ALIASED,
            "Invalid buffer pointer: Arguments must specify different buffers (no aliasing)"),
        raised(
            "aliased elsewhere", [=] { return MPI_Reduce(a, a, 1, MPI_INT, MPI_SUM, 2, c); }, kComm,
            MPIR_ERR_BUFFER_ALIASED),
        raised(
            "null type", [=] { return MPI_Reduce(a, b, 1, MPI_DATATYPE_NULL, MPI_SUM, 0, c); },
            kComm, 323),
        dispatched(
            "both null; count, op and root left to the algorithm",
            [=] { return MPI_Reduce(nullptr, nullptr, -3, MPI_INT, MPI_OP_NULL, 9, c); },
            MPIR_COLL_reduce)}},
      {"MPI_ALLREDUCE",
       {raised(
            "aliasing wins", [=] { return MPI_Allreduce(a, a, -1, MPI_INT, MPI_SUM, c); }, kComm,
            MPIR_ERR_BUFFER_ALIASED),
        raised(
            "count", [=] { return MPI_Allreduce(a, b, -1, MPI_INT, MPI_SUM, c); }, kComm,
            MPIR_ERR_COUNT_INVALID),
        dispatched(
            "valid", [=] { return MPI_Allreduce(a, b, 1, MPI_INT, MPI_SUM, c); },
            MPIR_COLL_allreduce)}},
      {"MPI_REDUCE_SCATTER",
       {raised(
            "aliased", [=] { return MPI_Reduce_scatter(a, a, n, MPI_INT, MPI_SUM, c); }, kComm,
            MPIR_ERR_BUFFER_ALIASED),
        dispatched(
            "valid", [=] { return MPI_Reduce_scatter(a, b, n, MPI_INT, MPI_SUM, c); },
            MPIR_COLL_reduce_scatter)}},
      {"MPI_SCAN",
       {raised(
            "count wins", [=] { return MPI_Scan(a, a, -1, MPI_INT, MPI_SUM, c); }, kComm,
            MPIR_ERR_COUNT_INVALID),
        raised(
            "aliased", [=] { return MPI_Scan(a, a, 1, MPI_INT, MPI_SUM, c); }, kComm,
            MPIR_ERR_BUFFER_ALIASED),
        raised(
            "not a type", [=] { return MPI_Scan(a, b, 1, kNotAType, MPI_SUM, c); }, kComm,
            MPIR_ERR_TYPE_COOKIE),
        at_once("count 0, op unchecked",
                [=] { return MPI_Scan(a, b, 0, MPI_INT, MPI_OP_NULL, c); }),
        dispatched(
            "valid", [=] { return MPI_Scan(a, b, 1, MPI_INT, MPI_SUM, c); }, MPIR_COLL_scan)}},
  };
  expect_all(bindings);
}

// Buffers, counts and root as the user gave them, datatypes as records, the communicator's
// record last; null for a datatype that only the root uses, at other ranks.
TEST_F(CollBindings, SlotsReceiveTheArguments) {
  ASSERT_EQ(MPI_Bcast(a_, 2, MPI_INT, 3, comm_), MPI_SUCCESS);
  ASSERT_EQ(MPI_Gatherv(a_, 1, MPI_CHAR, b_, counts_, displs_, MPI_DOUBLE, 0, comm_), 0);
  ASSERT_EQ(MPI_Scatterv(a_, counts_, displs_, MPI_DOUBLE, b_, 1, MPI_CHAR, 3, comm_), 0);
  ASSERT_EQ(MPI_Reduce(a_, b_, 5, MPI_INT, MPI_PROD, 2, comm_), 0);
  // Turns pointers, counts and handles alike into one integer type, so that a whole argument list
  // can be compared as a vector.
  const auto w = [](auto value) { return arg_word(value); };
  const std::intptr_t comm = w(comm_record_);
  // Guards the four indexed accesses below.
  ASSERT_EQ(g_slot_calls.size(), 4u);
  EXPECT_EQ(g_slot_calls[0].args,
            (std::vector<std::intptr_t>{w(a_), 2, w(type_record(MPI_INT)), 3, comm}));
  // The two zeros differ in meaning: the first is the null receive type, since rank 1 is not the
  // root, and the second is root 0 itself.
  EXPECT_EQ(g_slot_calls[1].args,
            (std::vector<std::intptr_t>{w(a_), 1, w(type_record(MPI_CHAR)), w(b_), w(counts_),
                                        w(displs_), 0, 0, comm}));
  // The zero in fourth place is the null send type; the root is rank 3, not this process.
  EXPECT_EQ(g_slot_calls[2].args,
            (std::vector<std::intptr_t>{w(a_), w(counts_), w(displs_), 0, w(b_), 1,
                                        w(type_record(MPI_CHAR)), 3, comm}));
  // The operation is passed on as the user's handle, MPI_PROD, whereas the datatype arrives as a
  // record.
  EXPECT_EQ(
      g_slot_calls[3].args,
      (std::vector<std::intptr_t>{w(a_), w(b_), 5, w(type_record(MPI_INT)), MPI_PROD, 2, comm}));
}

// A failing slot is reported once, under the binding's name, and its code returned; the flag
// is restored, also when it was set before the call (then nothing reaches the handler).
TEST_F(CollBindings, AFailingSlotIsReportedOnceAndTheFlagRestored) {
  const auto calls = valid_calls();
  // The recording slots return this code, so a call that passes every check still fails, and it
  // does so inside the slot.
  g_slot_result = MPI_ERR_OTHER;
  for (int slot = 0; slot < MPIR_COLL_SLOTS; ++slot) {
    SCOPED_TRACE(MPIR_Coll_routine[slot]);
    // 0 is the ordinary user call; 1 is a call made while the flag is already set. A binding that
    // simply cleared the flag afterwards would pass the first round and fail the second.
    for (const int flag_before : {0, 1}) {
      g_raised.clear();
      comm_record_->use_return_handler = flag_before;
      // The code comes back in both rounds; with the flag set it is the caller's only sign of the
      // failure.
      EXPECT_EQ(calls[slot](), MPI_ERR_OTHER);
      EXPECT_EQ(comm_record_->use_return_handler, flag_before);
      if (flag_before == 0) {
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_EQ(g_raised[0].routine, MPIR_Coll_routine[slot]);
        EXPECT_EQ(g_raised[0].comm, comm_);
        EXPECT_EQ(g_raised[0].code, MPI_ERR_OTHER);
      } else {
        EXPECT_TRUE(g_raised.empty());
      }
    }
  }
  // The last round ran with the flag at 1, so it is cleared again here.
  comm_record_->use_return_handler = 0;
}

// What the handler returns is what the binding returns.
TEST_F(CollBindings, TheHandlersCodeIsReturned) {
  // Two different codes are needed: MPI_ERR_INTERN can then come only from the handler, not from
  // the slot.
  g_slot_result = MPI_ERR_OTHER;
  g_replacement_code = MPI_ERR_INTERN;
  EXPECT_EQ(MPI_Barrier(comm_), MPI_ERR_INTERN);
  // At 0 the handler passes the raised code through unchanged, which other tests rely on.
  g_replacement_code = 0;
}

using InterTable = CollCalls;

// Every binding over an intercommunicator's table returns MPIR_ERR_COMM_INTER under its own name,
// and the user's handler hears of it once.
TEST_F(InterTable, EveryCollectiveIsRefused) {
  // InterTable is the fixture without the recording table, so the real refusing entries are bound
  // here.
  bind(MPIR_Coll_inter_table);
  const auto calls = valid_calls();
  for (int slot = 0; slot < MPIR_COLL_SLOTS; ++slot) {
    SCOPED_TRACE(MPIR_Coll_routine[slot]);
    g_raised.clear();
    // The arguments pass every check of their binding, so this code can come only from the table's
    // entry.
    EXPECT_EQ(calls[slot](), MPIR_ERR_COMM_INTER);
    // The entry reports too when called directly, as the next test shows. Under a binding the flag
    // is set while it runs, which keeps that report from the handler and leaves only the binding's
    // own.
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].routine, MPIR_Coll_routine[slot]);
    EXPECT_EQ(g_raised[0].comm, comm_);
    EXPECT_EQ(comm_record_->use_return_handler, 0);
  }
  EXPECT_EQ(text_of(MPIR_ERR_COMM_INTER), "Intercommunicator is not allowed");
}

// Called directly, an entry reports under its own operation's name.
TEST_F(InterTable, AnEntryReportsUnderItsOperationsName) {
  g_raised.clear();
  // Null buffers and datatypes are enough because the entry refuses without using them; the record
  // is needed to report the failure. No binding has set the flag here, so the entry's own report
  // gets through.
  EXPECT_EQ(MPIR_Coll_inter_table.alltoall(nullptr, 1, nullptr, nullptr, 1, nullptr, comm_record_),
            MPIR_ERR_COMM_INTER);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_ALLTOALL");
  // A raw string, so the backslashes are literal characters.
  EXPECT_EQ(g_raised[0].file, R"(src\coll\inter_fns)");
  // This test never binds the table to a communicator, and calling an entry must not change its
  // count.
  EXPECT_EQ(MPIR_Coll_inter_table.ref_count, 1);
}

}  // namespace
