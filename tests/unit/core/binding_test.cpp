// The binding helper: on which communicator each step raises, under which routine, source and
// line, which pending failure wins, and the finish of an inner call reported once.
#include "mpi/core/binding.h"

#include <gtest/gtest.h>

#include "mpi/core/error_codes.h"
#include "world.h"

namespace {

// A raw string keeps the backslashes as they are; every binding here is built with this constant,
// and expect_one looks for the same text in the recorded file field.
constexpr char kSource[] = R"(src\context\comm_size)";

// Adds a second communicator to the world, so that a test can tell from the recorded handle which
// of the two a failure was raised on.
class Binding : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The record starts with handle 0; only this registration gives it a handle that check_comm
    // can look up.
    other_.handle = MPIR_FromPointer(&other_);
    // make_communicator names the fatal handler without counting it, so the reference is added by
    // hand, as WorldTest::SetUp does for world_.
    MPIR_Errhandler_mark(MPI_ERRORS_ARE_FATAL, 1);
    record_failures(world_);
    record_failures(other_);
    g_raised.clear();
  }

  // Clears the record at the end, so that one test can check several raises in turn. A failed
  // ASSERT leaves only this helper: the test goes on with the record uncleared.
  void expect_one(MPI_Comm on, int code, int line) {
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].comm, on);
    EXPECT_EQ(g_raised[0].code, code);
    EXPECT_EQ(g_raised[0].routine, "MPI_COMM_SIZE");
    EXPECT_EQ(g_raised[0].file, kSource);
    EXPECT_EQ(g_raised[0].line, line);
    g_raised.clear();
  }

  MPIR_Communicator other_ = make_communicator(0);
};

TEST_F(Binding, ACommunicatorThatFailsIsRaisedOnTheWorldAndSoIsAllAfterIt) {
  MPIR_Binding b("MPI_COMM_SIZE", kSource);
  // The call must stay on the very next line, because the binding is expected to report the line
  // it was called from. Anything put between the two breaks the check, here and at the other
  // __LINE__ uses.
  const int line = __LINE__ + 1;
  EXPECT_FALSE(b.check_comm(MPI_COMM_NULL));
  expect_one(MPI_COMM_WORLD, MPIR_ERR_COMM_NULL, line);
  EXPECT_EQ(b.code(), MPIR_ERR_COMM_NULL);
  EXPECT_EQ(b.comm(), nullptr);
  const int later = __LINE__ + 1;
  EXPECT_EQ(b.raise(MPI_ERR_ARG), MPI_ERR_ARG);
  expect_one(MPI_COMM_WORLD, MPI_ERR_ARG, later);
}

TEST_F(Binding, AfterItsCommunicatorPassedABindingRaisesOnItUnlessToldTheWorld) {
  MPIR_Binding b("MPI_COMM_SIZE", kSource);
  ASSERT_TRUE(b.check_comm(other_.handle));
  EXPECT_EQ(b.comm(), &other_);
  EXPECT_TRUE(g_raised.empty());
  const int line = __LINE__ + 1;
  EXPECT_FALSE(b.check(MPI_ERR_TYPE));
  expect_one(other_.handle, MPI_ERR_TYPE, line);
  const int world_line = __LINE__ + 1;
  EXPECT_EQ(b.raise_on_world(MPI_ERR_ARG), MPI_ERR_ARG);
  expect_one(MPI_COMM_WORLD, MPI_ERR_ARG, world_line);
  EXPECT_TRUE(b.check(MPI_SUCCESS));
  EXPECT_TRUE(g_raised.empty());
}

// check_count and fail only store a failure, and a later check that passes does not clear it. In
// "a later one wins", -1 stores the count error, the root error replaces it, and the valid count 3
// leaves the root error to be raised.
TEST_F(Binding, EveryPendingCheckRunsAndTheLastFailingOneIsRaisedOnce) {
  const struct {
    const char *what;
    int first_count, second_count;
    bool fail_root;
    int raised;  // class and kind, or 0 for none
  } cases[] = {
      {"none fails", 0, 3, false, 0},
      {"the first alone", -1, 3, false, MPIR_ERR_COUNT_INVALID},
      {"a later one wins", -1, 3, true, MPIR_ERR_ROOT_INVALID},
      {"the last wins", 0, -2, true, MPIR_ERR_COUNT_INVALID},
  };
  // Keeps the bits below the position shift, so that codes made with message values compare equal
  // to the plain class and kind constants.
  constexpr int kClassAndKind = (1 << tarvo::errors::kPositionShift) - 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MPIR_Binding b("MPI_COMM_SIZE", kSource);
    ASSERT_TRUE(b.check_comm(other_.handle));
    b.check_count(c.first_count);
    if (c.fail_root) b.fail(b.message<MPI_ERR_ROOT, MPIR_KIND_ROOT_INVALID>(7));
    b.check_count(c.second_count);
    EXPECT_TRUE(g_raised.empty());
    const int line = __LINE__ + 1;
    EXPECT_EQ(b.raise_pending(), c.raised != 0);
    if (c.raised == 0) {
      EXPECT_TRUE(g_raised.empty());
      continue;
    }
    EXPECT_EQ(b.code() & kClassAndKind, c.raised);
    // The handler must receive the whole code, including the bits masked off in the comparison
    // above.
    expect_one(other_.handle, b.code(), line);
  }
}

// An inner call's failure comes back as its code with the flag set, and only the finish
// reports it; the flag is restored whatever it was.
TEST_F(Binding, TheFinishReportsAnInnerFailureOnceAndTheFlagIsRestored) {
  for (const int flag_before : {0, 1}) {
    SCOPED_TRACE(flag_before);
    // A flag already at 1 stands for a binding that itself runs inside another call: its finish
    // must then return the code without reporting it.
    other_.use_return_handler = flag_before;
    MPIR_Binding b("MPI_COMM_SIZE", kSource);
    ASSERT_TRUE(b.check_comm(other_.handle));
    const int inner = b.inner([&] {
      EXPECT_EQ(other_.use_return_handler, 1);
      return MPIR_Error(&other_, MPI_ERR_OTHER, "MPI_SEND", "inner", 1);
    });
    EXPECT_EQ(inner, MPI_ERR_OTHER);
    EXPECT_EQ(other_.use_return_handler, flag_before);
    EXPECT_TRUE(g_raised.empty());
    const int line = __LINE__ + 1;
    EXPECT_EQ(b.finish(inner), MPI_ERR_OTHER);
    if (flag_before == 0) {
      expect_one(other_.handle, MPI_ERR_OTHER, line);
    } else {
      EXPECT_TRUE(g_raised.empty());
    }
    EXPECT_EQ(b.finish(MPI_SUCCESS), MPI_SUCCESS);
    EXPECT_TRUE(g_raised.empty());
  }
  // The last pass ran with the flag at 1 and the binding restored that value, so it is put back to
  // 0 here.
  other_.use_return_handler = 0;
}

// A binding without a communicator raises on MPI_COMM_WORLD, so its inner call silences that.
TEST_F(Binding, WithoutACommunicatorTheInnerCallSilencesTheWorld) {
  // check_comm is deliberately not called, so the binding holds no communicator; the null passed
  // to MPIR_Error below matches that.
  MPIR_Binding b("MPI_COMM_SIZE", kSource);
  const int inner = b.inner([&] {
    EXPECT_EQ(world_.use_return_handler, 1);
    return MPIR_Error(nullptr, MPI_ERR_OTHER, "MPI_START", "inner", 1);
  });
  EXPECT_EQ(world_.use_return_handler, 0);
  EXPECT_TRUE(g_raised.empty());
  const int line = __LINE__ + 1;
  EXPECT_EQ(b.finish(inner), MPI_ERR_OTHER);
  expect_one(MPI_COMM_WORLD, MPI_ERR_OTHER, line);
}

}  // namespace
