/*
 * Checks the table that turns object pointers into integer handles and back, by asserting the
 * exact numbers it hands out. The table is global state, so both fixtures start it anew in SetUp,
 * and an expected number depends on the calls made before it in the same test. The HandleTable
 * tests cover allocation order, reuse and traces. The HandleTableFailure tests add a world
 * communicator whose handler records what is raised, and take_raised() turns those records into
 * strings to compare.
 */
#include "mpi/core/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "mpi/core/error_catalogue.h"
#include "world.h"

namespace {

// The numbers the start-up gives its predefined objects.
constexpr std::pair<int, int> kPredefined[] = {{1, 33}, {80, 87}, {90, 92}, {100, 111}, {119, 121}};

class HandleTable : public ::testing::Test {
 protected:
  void SetUp() override { MPIR_InitPointer(); }

  // Grows the list on demand and gives the same address for the same i, so a test can name an
  // object by its number.
  void *object(int i) {
    while (objects_.size() <= static_cast<size_t>(i)) objects_.emplace_back(new char);
    return objects_[i].get();
  }
  // Registers object(h) under handle h, so a predefined handle and its object share one number.
  // The highest is 121; tests that need other objects must pick numbers above that.
  void register_predefined() {
    for (auto [first, last] : kPredefined)
      for (int h = first; h <= last; ++h) MPIR_RegPointerIdx(h, object(h));
  }

  // Each char is a heap object of its own, so its address stays valid when the vector grows and
  // moves its elements.
  std::vector<std::unique_ptr<char>> objects_;
};

TEST_F(HandleTable, OrdinaryHandlesFollowThePredefinedSetInOrder) {
  register_predefined();
  // The free list starts at 128, runs to the end of block zero and then returns to the gaps
  // between the predefined ranges. These six runs are 964 handles; with the 59 predefined ones
  // they make up 1 to 1023, so the seventh run has to come from a new block.
  const std::pair<int, int> expected_runs[] = {{128, 1023}, {34, 79},   {88, 89},    {93, 99},
                                               {112, 118},  {122, 127}, {1024, 1025}};
  int n = 200;
  for (auto [first, last] : expected_runs) {
    for (int h = first; h <= last; ++h, ++n) {
      // Stops at the first mismatch, since every later handle would be shifted too.
      ASSERT_EQ(MPIR_FromPointer(object(n)), h);
      EXPECT_EQ(MPIR_ToPointer(h), object(n));
    }
  }
  // Filling the gaps must not have overwritten a predefined entry.
  for (auto [first, last] : kPredefined)
    for (int h = first; h <= last; ++h) EXPECT_EQ(MPIR_ToPointer(h), object(h));
}

TEST_F(HandleTable, LastFreedIsReusedFirst) {
  const int a = MPIR_FromPointer(object(0));
  const int b = MPIR_FromPointer(object(1));
  const int c = MPIR_FromPointer(object(2));
  EXPECT_EQ((std::vector{a, b, c}), (std::vector{128, 129, 130}));
  // Freeing b and then a puts a at the head of the list with b behind it, so the next handles are
  // 129's predecessor 128, then 129, and only then the untouched 131.
  MPIR_RmPointer(b);
  MPIR_RmPointer(a);
  EXPECT_EQ(MPIR_FromPointer(object(3)), a);
  EXPECT_EQ(MPIR_FromPointer(object(4)), b);
  EXPECT_EQ(MPIR_FromPointer(object(5)), 131);
}

TEST_F(HandleTable, NullObjectTakesNoEntry) {
  EXPECT_EQ(MPIR_FromPointer(nullptr), 0);
  EXPECT_EQ(MPIR_FromPointer(object(0)), 128);
}

TEST_F(HandleTable, HandlesBeyondBlockZeroComeFromNewBlocks) {
  // Block zero has 1023 usable entries because 0 means no handle. The same pointer may be entered
  // repeatedly, and each call takes another entry.
  for (int i = 0; i < 1023; ++i) ASSERT_NE(MPIR_FromPointer(object(0)), 0);
  EXPECT_EQ(MPIR_FromPointer(object(1)), 1024);
  EXPECT_EQ(MPIR_FromPointer(object(2)), 1025);
  EXPECT_EQ(MPIR_ToPointer(1024), object(1));
  EXPECT_EQ(MPIR_ToPointer(1025), object(2));
  EXPECT_EQ(MPIR_ToPointer(2047), nullptr);  // in block 1, never handed out
  MPIR_RmPointer(1024);
  EXPECT_EQ(MPIR_ToPointer(1024), nullptr);
  // The freed entry is used again before the untouched 1026.
  EXPECT_EQ(MPIR_FromPointer(object(3)), 1024);
}

TEST_F(HandleTable, VerboseTraces) {
  // Makes fixed fake addresses so that the trace text is predictable; the test itself never
  // dereferences them.
  auto at = [](uintptr_t a) { return reinterpret_cast<void *>(a); };
  OutputCapture out(1);
  MPIR_Pointer_set_verbose(1);
  MPIR_FromPointer(at(0xa0));
  MPIR_RmPointer(128);
  MPIR_RegPointerIdx(128, at(0xb0));
  MPIR_Pointer_set_verbose(0);
  // Handle 128 is taken again by the registration, which leaves 1022 of the 1023 entries. Using
  // them up silently makes the next call open block 1.
  for (int i = 0; i < 1022; ++i) MPIR_FromPointer(object(0));
  MPIR_Pointer_set_verbose(1);
  MPIR_FromPointer(at(0xc0));
  MPIR_ToPointer(1024);
  MPIR_ToPointer(128);  // below 1024: a plain array access, no trace
  MPIR_Pointer_set_verbose(0);
  EXPECT_EQ(out.finish(),
            "Pointer a0 has idx 128 from avail list\n"
            "Removed idx 128 in block 0\n"
            "Registered index 128 with pointer b0\n"
            "Pointer c0 has idx 1024 from new block 1 at 1\n"
            "ToPointer is 1024 for pointer c0 in block 1\n");
}

// Table failures go to MPI_COMM_WORLD's handler with the table's source name.
class HandleTableFailure : public WorldTest {
 protected:
  void SetUp() override {
    // The base must come first: installing the recorder goes through the handle of world_, which
    // the base registers. The recorder takes 128, so the first handle a test gets is 129.
    WorldTest::SetUp();
    record_failures(world_);
  }

  // The failures raised since the last call: "class,kind routine: first line of the text".
  std::vector<std::string> take_raised() {
    std::vector<std::string> seen;
    for (const Raised &r : g_raised) {
      char text[MPI_MAX_ERROR_STRING];
      int length;
      MPI_Error_string(r.code, text, &length);
      EXPECT_EQ(r.comm, MPI_COMM_WORLD);
      EXPECT_EQ(r.file, R"(src\util\ptrcvt)");
      // The low six bits of a code hold the class and the next six the kind: 847 is 13 * 64 + 15
      // and gives "15,13".
      seen.push_back(std::to_string(r.code & 63) + "," + std::to_string(r.code >> 6 & 63) + " " +
                     r.routine + ": " + std::string(text).substr(0, std::strcspn(text, "\n")));
    }
    g_raised.clear();
    return seen;
  }

  int object_ = 0;
};

TEST_F(HandleTableFailure, ConversionBoundaries) {
  const int freed = MPIR_FromPointer(&object_);
  MPIR_RmPointer(freed);
  // Drops anything recorded so far, so that the first case starts with an empty list.
  take_raised();
  const struct {
    int handle;
    const char *raised;
  } cases[] = {
      {0, nullptr},
      {freed, nullptr},
      {-1, "15,13 (null): Could not convert index -1 into a pointer"},
      {1024, "15,13 (null): Could not convert index 1024 into a pointer"},
      {262144, "15,13 (null): Could not convert index 262144 into a pointer"},
      {-262145, "15,13 (null): Could not convert index -262145 into a pointer"},
  };
  // All handles convert to null, but only some raise. Zero and a freed entry are silent; 1024
  // raises because block 1 does not exist yet, and 262144 is one past the largest handle. In two's
  // complement -262145 has the same low 18 bits as -1.
  for (const auto &c : cases) {
    EXPECT_EQ(MPIR_ToPointer(c.handle), nullptr) << "handle " << c.handle;
    const std::vector<std::string> expected =
        c.raised ? std::vector<std::string>{c.raised} : std::vector<std::string>{};
    EXPECT_EQ(take_raised(), expected) << "handle " << c.handle;
  }
  MPIR_RmPointer(1024);
  EXPECT_EQ(take_raised(),
            std::vector<std::string>{"15,13 (null): Could not convert index 1024 into a pointer"});
}

TEST_F(HandleTableFailure, DoubleFreeIsReportedAndLeavesTheFreeList) {
  const int a = MPIR_FromPointer(&object_);
  const int b = MPIR_FromPointer(&object_);
  MPIR_RmPointer(a);
  MPIR_RmPointer(b);
  MPIR_RmPointer(a);    // inside the free list
  MPIR_RmPointer(127);  // never handed out: the last entry of the free list
  // Freeing handle 0 raises nothing, which is why only two failures are expected below.
  MPIR_RmPointer(0);
  const std::string routine = "15,17 Error in MPI object - already freed: ";
  EXPECT_EQ(take_raised(),
            (std::vector<std::string>{
                routine + "Error in recovering Fortran pointer (" + std::to_string(a) +
                    "); already freed",
                routine + "Error in recovering Fortran pointer (127); already freed"}));
  // The list still runs b, a, then the untouched entries. Had the second free of a linked it in
  // again, a would come out first.
  EXPECT_EQ(MPIR_FromPointer(&object_), b);
  EXPECT_EQ(MPIR_FromPointer(&object_), a);
  EXPECT_EQ(MPIR_FromPointer(&object_), b + 1);
}

TEST_F(HandleTableFailure, ReachesTheWorldHandlerInsideACompositeRoutine) {
  // A failed conversion must reach the recorder exactly once even while this guard is alive on
  // world_.
  MPIR_UseReturnGuard composite(&world_);
  EXPECT_EQ(MPIR_ToPointer(-1), nullptr);
  EXPECT_EQ(take_raised().size(), 1u);
}

TEST_F(HandleTableFailure, RegisteringOutsideBlockZeroIsRefused) {
  const struct {
    int handle;
    const char *message;
  } cases[] = {{1024, "Internal error! Predefined index 1024 too large!\n"},
               {-1, "Internal error! Predefined index -1 too large!\n"},
               {0, "Internal error! Predefined index 0 too large!\n"}};
  for (const auto &c : cases) {
    OutputCapture err(2);
    MPIR_RegPointerIdx(c.handle, &object_);
    EXPECT_EQ(err.finish(), c.message);
    EXPECT_EQ(take_raised(),
              std::vector<std::string>{"16,0 Handle value too large: Internal MPI error!"});
  }
  // The refused calls changed nothing: 0 still has no object and the free list goes on where it
  // was.
  EXPECT_EQ(MPIR_ToPointer(0), nullptr);
  EXPECT_EQ(MPIR_FromPointer(&object_), 129);  // the recorder has 128
}

TEST_F(HandleTableFailure, DuplicateRegistrationAbandonsTheFreeList) {
  OutputCapture err(2);
  // SetUp already put world_ at 91. The new pointer replaces it although the failure is raised,
  // and the next handle comes from block 1 while block zero still has unused entries.
  MPIR_RegPointerIdx(91, &object_);
  EXPECT_EQ(err.finish(), "Internal Error: Index 91 is a duplicate\n");
  EXPECT_EQ(take_raised(),
            std::vector<std::string>{"16,0 Handle value is a duplicate: Internal MPI error!"});
  EXPECT_EQ(MPIR_ToPointer(91), &object_);
  EXPECT_EQ(MPIR_FromPointer(&object_), 1024);
}

TEST_F(HandleTableFailure, ExhaustionIsRaisedAndYieldsNoHandle) {
  // The world, the three predefined handlers and the recorder hold five of the 262143.
  int handed_out = 0;
  while (MPIR_FromPointer(&object_) != 0) ++handed_out;
  // The largest handle is 256 * 1024 - 1 = 262143. The loop ends on the first 0, and that one call
  // accounts for the single failure expected next.
  EXPECT_EQ(handed_out, 262143 - 5);
  EXPECT_EQ(take_raised(), std::vector<std::string>{"15,15 (null): Pointer conversions exhausted"});
  EXPECT_EQ(g_raised.size(), 0u);
  EXPECT_EQ(MPIR_FromPointer(&object_), 0);
  EXPECT_EQ(take_raised().size(), 1u);
  // Exhaustion is not final: one freed handle can be handed out again.
  MPIR_RmPointer(262143);
  EXPECT_EQ(MPIR_FromPointer(&object_), 262143);
}

}  // namespace
