/*
 * Feeds five codes to MPI_Error_class and expects the remainder modulo 64, so 1100 gives 12.
 */
#include <gtest/gtest.h>

#include "mpi.h"

TEST(ErrorClass, IsTheLowSixBits) {
  const struct {
    int code, cls;
  } cases[] = {{0, 0}, {197, 5}, {208, 16}, {1100, 12}, {6 | 5 << 6 | 17 << 12, 6}};
  for (const auto &c : cases) {
    int cls = -1;
    EXPECT_EQ(MPI_Error_class(c.code, &cls), MPI_SUCCESS);
    EXPECT_EQ(cls, c.cls) << "code " << c.code;
  }
}
