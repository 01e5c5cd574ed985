#include "mpi/core/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"

namespace {

// The numbers the start-up gives its predefined objects.
constexpr std::pair<int, int> kPredefined[] = {{1, 33}, {80, 87}, {90, 92}, {100, 111}, {119, 121}};

class HandleTable : public ::testing::Test {
 protected:
  void SetUp() override { MPIR_InitPointer(); }

  void *object(int i) {
    while (objects_.size() <= static_cast<size_t>(i)) objects_.emplace_back(new char);
    return objects_[i].get();
  }
  void register_predefined() {
    for (auto [first, last] : kPredefined)
      for (int h = first; h <= last; ++h) MPIR_RegPointerIdx(h, object(h));
  }

  std::vector<std::unique_ptr<char>> objects_;
};

TEST_F(HandleTable, OrdinaryHandlesFollowThePredefinedSetInOrder) {
  register_predefined();
  const std::pair<int, int> expected_runs[] = {{128, 1023}, {34, 79},   {88, 89},    {93, 99},
                                               {112, 118},  {122, 127}, {1024, 1025}};
  int n = 200;
  for (auto [first, last] : expected_runs) {
    for (int h = first; h <= last; ++h, ++n) {
      ASSERT_EQ(MPIR_FromPointer(object(n)), h);
      EXPECT_EQ(MPIR_ToPointer(h), object(n));
    }
  }
  for (auto [first, last] : kPredefined)
    for (int h = first; h <= last; ++h) EXPECT_EQ(MPIR_ToPointer(h), object(h));
}

TEST_F(HandleTable, LastFreedIsReusedFirst) {
  const int a = MPIR_FromPointer(object(0));
  const int b = MPIR_FromPointer(object(1));
  const int c = MPIR_FromPointer(object(2));
  EXPECT_EQ((std::vector{a, b, c}), (std::vector{128, 129, 130}));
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
  for (int i = 0; i < 1023; ++i) ASSERT_NE(MPIR_FromPointer(object(0)), 0);
  EXPECT_EQ(MPIR_FromPointer(object(1)), 1024);
  EXPECT_EQ(MPIR_FromPointer(object(2)), 1025);
  EXPECT_EQ(MPIR_ToPointer(1024), object(1));
  EXPECT_EQ(MPIR_ToPointer(1025), object(2));
  EXPECT_EQ(MPIR_ToPointer(2047), nullptr);  // in block 1, never handed out
  MPIR_RmPointer(1024);
  EXPECT_EQ(MPIR_ToPointer(1024), nullptr);
  EXPECT_EQ(MPIR_FromPointer(object(3)), 1024);
}

TEST_F(HandleTable, ConversionBoundaries) {
  const int freed = MPIR_FromPointer(object(0));
  MPIR_RmPointer(freed);
  for (int handle : {0, freed, -1, 1024, 262143, 262144, -262144})
    EXPECT_EQ(MPIR_ToPointer(handle), nullptr) << "handle " << handle;
}

TEST_F(HandleTable, DoubleFreeLeavesTheFreeListAlone) {
  const int a = MPIR_FromPointer(object(0));
  const int b = MPIR_FromPointer(object(1));
  MPIR_RmPointer(a);
  MPIR_RmPointer(b);
  MPIR_RmPointer(a);    // a is inside the free list
  MPIR_RmPointer(127);  // never handed out: the tail of the free list
  MPIR_RmPointer(0);
  EXPECT_EQ(MPIR_FromPointer(object(2)), b);
  EXPECT_EQ(MPIR_FromPointer(object(3)), a);
  EXPECT_EQ(MPIR_FromPointer(object(4)), 130);
}

TEST_F(HandleTable, RegisteringOutsideBlockZeroIsRefused) {
  const struct {
    int handle;
    const char *message;
  } cases[] = {{1024, "Internal error! Predefined index 1024 too large!\n"},
               {-1, "Internal error! Predefined index -1 too large!\n"},
               {0, "Internal error! Predefined index 0 too large!\n"}};
  for (const auto &c : cases) {
    OutputCapture err(2);
    MPIR_RegPointerIdx(c.handle, object(0));
    EXPECT_EQ(err.finish(), c.message);
  }
  EXPECT_EQ(MPIR_ToPointer(0), nullptr);
  EXPECT_EQ(MPIR_FromPointer(object(1)), 128);
}

TEST_F(HandleTable, DuplicateRegistrationAbandonsTheFreeList) {
  MPIR_RegPointerIdx(5, object(0));
  OutputCapture err(2);
  MPIR_RegPointerIdx(5, object(1));
  EXPECT_EQ(err.finish(), "Internal Error: Index 5 is a duplicate\n");
  EXPECT_EQ(MPIR_ToPointer(5), object(1));
  EXPECT_EQ(MPIR_FromPointer(object(2)), 1024);
}

TEST_F(HandleTable, VerboseTraces) {
  auto at = [](uintptr_t a) { return reinterpret_cast<void *>(a); };
  OutputCapture out(1);
  MPIR_Pointer_set_verbose(1);
  MPIR_FromPointer(at(0xa0));
  MPIR_RmPointer(128);
  MPIR_RegPointerIdx(128, at(0xb0));
  MPIR_Pointer_set_verbose(0);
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

}  // namespace
