#include "mpi/core/error_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The values a raise passes must fit the kind's recorded types: right count, no narrowing.
static_assert(MPIR_ErrValuesFit<6, 5, int, int, int>);
static_assert(MPIR_ErrValuesFit<6, 1, short>);
static_assert(MPIR_ErrValuesFit<3, 9, const char *>);
static_assert(MPIR_ErrValuesFit<3, 9, char *>);
static_assert(MPIR_ErrValuesFit<12, 15, MPI_Aint>);
static_assert(MPIR_ErrValuesFit<12, 23, unsigned>);
static_assert(MPIR_ErrValuesFit<5, 13>);
static_assert(MPIR_ErrValuesFit<0, 1>);
static_assert(!MPIR_ErrValuesFit<6, 1, void *>);    // a pointer for %d
static_assert(!MPIR_ErrValuesFit<6, 1, MPI_Aint>);  // 64 bits for %d
static_assert(!MPIR_ErrValuesFit<6, 1, unsigned>);  // may not fit an int
static_assert(!MPIR_ErrValuesFit<6, 1, double>);
static_assert(!MPIR_ErrValuesFit<3, 9, int>);       // an int for %s
static_assert(!MPIR_ErrValuesFit<12, 15, void *>);  // an address goes as MPI_Aint
static_assert(!MPIR_ErrValuesFit<12, 23, int>);     // a cookie is unsigned
static_assert(!MPIR_ErrValuesFit<6, 5, int, int>);  // too few
static_assert(!MPIR_ErrValuesFit<5, 13, int>);      // a kind without values
static_assert(!MPIR_ErrValuesFit<6, 2, int>);       // not a kind: even
static_assert(!MPIR_ErrValuesFit<21, 1>);           // a class with an empty list
static_assert(!MPIR_ErrValuesFit<12, 63>);          // past the end of the list

struct EntryCase {
  int cls, entry;
  const char *text;  // "<none>": the list ends before the entry
};

template <size_t N>
void expect_entries(const EntryCase (&cases)[N]) {
  for (const EntryCase &c : cases) {
    const char *text = MPIR_Err_catalogue_entry(c.cls, c.entry);
    EXPECT_EQ(text != nullptr ? text : "<none>", std::string(c.text)) << c.cls << "/" << c.entry;
  }
}

TEST(ErrorCatalogue, SampleRowsReadExactly) {
  const EntryCase cases[] = {
      {0, 1, "No Error"},
      {1, 5, "Insufficent space available in user-defined buffer"},
      {1, 6, "Insufficent space available in user-defined buffer: %d requested and %d available"},
      {9, 5, "MPI_Op operation not defined for this datatype "},
      {9, 6, "MPI_Op operation not defined for datatype %s"},
      {15, 14,
       "Could not convert index %d into a pointer\n"
       "The index may be an incorrect argument.\n"
       "Possible sources of this problem are a missing \"include 'mpif.h'\",\n"
       "a misspelled MPI object (e.g., MPI_COM_WORLD instead of MPI_COMM_WORLD)\n"
       "or a misspelled user variable for an MPI object (e.g., \n"
       "com instead of comm)."},
      {15, 15,
       "Pointer conversions exhausted\nToo many MPI objects may have been passed to/from "
       "Fortran\nwithout being freed"},
      {15, 12, "ZENDRO chose the wrong device %s; program needs device %s"},
      {16, 8, "Error in packing data: sender format not implemented!"},
      {12, 15, "Address of location given to MPI_ADDRESS does not fit in Fortran integer"},
      {12, 16, "Address of location given to MPI_ADDRESS (%lx) does not fit in Fortran integer"},
      {12, 61, "Value is an invalid address"},
      {20, 1, "???"},
      {29, 4, "MPI_Info Key length is %d; must be no more than %d"},
      {31, 2, "MPI_Info key %s is not defined"},
      {46, 1, "Error executing program or script"},
  };
  expect_entries(cases);
}

// A blank entry is there and empty; "none" means the list ended before it.
TEST(ErrorCatalogue, BlankEntriesDifferFromTheEndOfTheList) {
  const EntryCase cases[] = {
      {0, 2, "<none>"},
      {1, 2, ""},
      {12, 7, ""},
      {12, 62, ""},
      {12, 63, "<none>"},
      {13, 2, "<none>"},
      {19, 2, ""},
      {19, 4, "<none>"},
      {21, 1, "<none>"},
      {30, 1, ""},
      {30, 6,
       "Value of length %d is longer than "
       "MPI_MAX_INFO_VAL = %d"},
      {44, 1, "<none>"},
      {45, 2, "<none>"},
      {47, 1, "<none>"},
      {-1, 1, "<none>"},
      {1, 0, "<none>"},
  };
  expect_entries(cases);
}

}  // namespace
