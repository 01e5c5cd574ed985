/*
 * Runs MPID_Abort in death-test children and checks the line it prints and its exit status.
 */
#include "device/abort.h"

#include <gtest/gtest.h>

#include "device/world.h"

namespace {

TEST(AbortDeathTest, PrintsTheAbortLineAndEndsWithANonZeroStatus) {
  // The status is the low byte of the code, or 1 if that is 0: 6 | 1 << 6 | 3 << 12 is 12358, and
  // 12358 & 255 is 70.
  const struct {
    int rank, code;
    const char *text, *text2;
    int status;
    const char *line;
  } cases[] = {
      {0, 0, nullptr, nullptr, 1, "^\\[0\\]  Aborting program !\n$"},
      {2, 16, "Bad pointer", "now", 16, "^\\[2\\] Bad pointer Aborting program now\n$"},
      {0, 6 | 1 << 6 | 3 << 12, nullptr, nullptr, 70, "^\\[0\\]  Aborting program !\n$"},
      {0, 4096, nullptr, nullptr, 1, "^\\[0\\]  Aborting program !\n$"},  // low byte 0
  };
  for (const auto &c : cases) {
    MPID_MyWorldRank = c.rank;
    EXPECT_EXIT(MPID_Abort(nullptr, c.code, c.text, c.text2), ::testing::ExitedWithCode(c.status),
                c.line)
        << "code " << c.code;
  }
  MPID_MyWorldRank = 0;
}

}  // namespace
