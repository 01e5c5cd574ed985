// The words a debugger reads.
#include "mpi/env/debugger.h"

#include <gtest/gtest.h>

namespace {

// Words and slots first get wrong values, so each must really be rewritten. That elsewhere keeps
// its 7 shows nothing was cleared through the old pointers.
TEST(DebuggerEvent, PointsEverySlotAtItsOwnClearedWord) {
  int elsewhere = 7;
  for (int i = 0; i < MPIR_DEBUG_LIST_WORDS; ++i) {
    MPIR_Debug_list_words[i] = 100 + i;
    MPIR_Debug_list_slots[i] = &elsewhere;
  }
  MPIR_Debugger_event();
  for (int i = 0; i < MPIR_DEBUG_LIST_WORDS; ++i) {
    EXPECT_EQ(MPIR_Debug_list_slots[i], &MPIR_Debug_list_words[i]) << i;
    EXPECT_EQ(MPIR_Debug_list_words[i], 0) << i;
  }
  EXPECT_EQ(elsewhere, 7);
}

}  // namespace
