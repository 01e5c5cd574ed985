#include "mpi/core/fortran_logical.h"

#include <gtest/gtest.h>

namespace {

TEST(FortranLogical, FollowsTheProbedValues) {
  mpir_fortran_truth_init(&MPIR_Fortran_true, &MPIR_Fortran_false);
  ASSERT_NE(MPIR_Fortran_true, MPIR_Fortran_false);

  EXPECT_EQ(MPIR_Fortran_logical(1), MPIR_Fortran_true);
  EXPECT_EQ(MPIR_Fortran_logical(-7), MPIR_Fortran_true);
  EXPECT_EQ(MPIR_Fortran_logical(0), MPIR_Fortran_false);

  // Only the probed .TRUE. itself is true: no other bit pattern, -1 and 1 included.
  EXPECT_TRUE(MPIR_Fortran_is_true(MPIR_Fortran_true));
  for (int other : {MPIR_Fortran_false, MPIR_Fortran_true + 1, -MPIR_Fortran_true, -1, 1, 2}) {
    if (other == MPIR_Fortran_true) continue;
    EXPECT_FALSE(MPIR_Fortran_is_true(other)) << other;
  }
}

}  // namespace
