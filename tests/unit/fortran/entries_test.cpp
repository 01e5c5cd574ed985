// The conversions the Fortran entries share: blank-padded strings both ways, and LOGICAL
// arguments read as true only when they hold the probed .TRUE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mpi/coll/op.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/strings.h"

// Declared by its Fortran link name. Arguments go by reference, and the result comes back through
// ierr because the function returns nothing.
extern "C" void mpi_op_create_(MPI_User_function *function, MPI_Fint *commute, MPI_Fint *op,
                               MPI_Fint *ierr);

namespace {

// The info flag decides about leading blanks: without it "  ab  " keeps its first two, with it "
// color " loses both ends.
TEST(FortranStrings, NamesLoseTrailingBlanksInfoStringsBoth) {
  const struct {
    const char *fortran;
    bool info;
    const char *c;
  } cases[] = {
      {"  ab  ", false, "  ab"},   {"      ", false, ""},  {"", false, ""},
      {"  color ", true, "color"}, {" red ", true, "red"}, {"   ", true, ""},
  };
  // The length is passed apart from the text, as Fortran strings carry no terminator.
  for (const auto &c : cases)
    EXPECT_EQ(MPIR_F_string(c.fortran, std::strlen(c.fortran), c.info), c.c)
        << '"' << c.fortran << '"';
}

TEST(FortranStrings, StoredPaddedOrCut) {
  // There is no room for a terminator: "sixsix" fills all six characters and still counts as
  // stored. Seven characters into three give false, yet the first three are written.
  char out[6];
  EXPECT_TRUE(MPIR_F_store_string("red", out, sizeof out));
  EXPECT_EQ(std::string(out, sizeof out), "red   ");
  EXPECT_TRUE(MPIR_F_store_string("sixsix", out, sizeof out));
  EXPECT_EQ(std::string(out, sizeof out), "sixsix");
  EXPECT_FALSE(MPIR_F_store_string("color!!", out, 3));
  EXPECT_EQ(std::string(out, 3), "col");
}

// Never called here; creating an operation just needs a function of this signature.
void combine(void *, void *, int *, MPI_Datatype *) {}

TEST(FortranLogicalArguments, OnlyTheProbedTrueMakesACommutativeOperation) {
  // Must come before the table, whose rows are computed from the probed values.
  mpir_fortran_truth_init(&MPIR_Fortran_true, &MPIR_Fortran_false);
  const struct {
    MPI_Fint commute;
    int commutative;
  } cases[] = {{MPIR_Fortran_true, 1},
               {MPIR_Fortran_false, 0},
               {MPIR_Fortran_true + 1, 0},
               {-MPIR_Fortran_true, 0}};
  for (const auto &c : cases) {
    // ierr starts at -1, so a success must have been written by the entry.
    MPI_Fint commute = c.commute, op = 0, ierr = -1;
    mpi_op_create_(combine, &commute, &op, &ierr);
    ASSERT_EQ(ierr, MPI_SUCCESS);
    ASSERT_NE(MPIR_Op_of(op), nullptr);
    EXPECT_EQ(MPIR_Op_of(op)->commute != 0, c.commutative != 0) << c.commute;
    MPI_Op_free(&op);
  }
}

}  // namespace
