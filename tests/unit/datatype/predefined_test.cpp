// The 33 predefined datatypes: their records and what the public queries say of them, for the
// Fortran compiler of the shipped glue (INTEGER of 4 bytes) and for one with 8-byte INTEGERs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "capture.h"
#include "mpi.h"
#include "predefined_fixture.h"

namespace {

// This machine's C model; the numbers below follow from it.
static_assert(sizeof(long) == 8 && sizeof(long double) == 16 && sizeof(long long) == 8);

struct Expected {
  int handle;
  const char *name;
  int kind, size;
  MPI_Aint extent, ub;
  int align, elements;
  bool contig_after_commit, basic, has_ub;
  int references;  // the handle's own, plus one per pair type built on it
};

constexpr bool yes = true, no = false;

// Every lb is 0.
// clang-format off
constexpr Expected kShipped[] = {
    // handle                 name                    kind size ext  ub al el contig basic  ub  refs
    {MPI_CHAR,               "MPI_CHAR",               6,   1,   1,  1, 1, 1, yes, yes, no,  1},
    {MPI_UNSIGNED_CHAR,      "MPI_UNSIGNED_CHAR",      8,   1,   1,  1, 1, 1, yes, yes, no,  1},
    {MPI_BYTE,               "MPI_BYTE",               7,   1,   1,  1, 1, 1, yes, yes, no,  1},
    {MPI_SHORT,              "MPI_SHORT",              5,   2,   2,  2, 2, 1, yes, yes, no,  2},
    {MPI_UNSIGNED_SHORT,     "MPI_UNSIGNED_SHORT",     9,   2,   2,  2, 2, 1, yes, yes, no,  1},
    {MPI_INT,                "MPI_INT",                0,   4,   4,  4, 4, 1, yes, yes, no,  7},
    {MPI_UNSIGNED,           "MPI_UNSIGNED",          11,   4,   4,  4, 4, 1, yes, yes, no,  1},
    {MPI_LONG,               "MPI_LONG",               4,   8,   8,  8, 8, 1, yes, yes, no,  2},
    {MPI_UNSIGNED_LONG,      "MPI_UNSIGNED_LONG",     10,   8,   8,  8, 8, 1, yes, yes, no,  1},
    {MPI_FLOAT,              "MPI_FLOAT",              1,   4,   4,  4, 4, 1, yes, yes, no,  3},
    {MPI_DOUBLE,             "MPI_DOUBLE",             2,   8,   8,  8, 8, 1, yes, yes, no,  3},
    {MPI_LONG_DOUBLE,        "MPI_LONG_DOUBLE",       22,  16,  16, 16,16, 1, yes, yes, no,  2},
    {MPI_LONG_LONG_INT,      "MPI_LONG_LONG_INT",     23,   8,   8,  8, 8, 1, yes, yes, no,  1},
    {MPI_PACKED,             "MPI_PACKED",            19,   1,   1,  1, 1, 1, yes, yes, no,  1},
    {MPI_LB,                 "MPI_LB",                21,   0,   0,  0, 1, 0, yes, yes, no,  1},
    {MPI_UB,                 "MPI_UB",                20,   0,   0,  0, 1, 0, yes, yes, no,  1},
    {MPI_FLOAT_INT,          "MPI_FLOAT_INT",         17,   8,   8,  8, 4, 2, yes, no,  no,  1},
    {MPI_DOUBLE_INT,         "MPI_DOUBLE_INT",        17,  12,  16, 16, 8, 2, no,  no,  no,  1},
    {MPI_LONG_INT,           "MPI_LONG_INT",          17,  12,  16, 16, 8, 2, no,  no,  no,  1},
    {MPI_SHORT_INT,          "MPI_SHORT_INT",         17,   6,   8,  8, 4, 2, no,  no,  no,  1},
    {MPI_2INT,               "MPI_2INT",              12,   8,   8,  8, 4, 2, yes, no,  no,  1},
    {MPI_LONG_DOUBLE_INT,    "MPI_LONG_DOUBLE_INT",   17,  20,  32, 32,16, 2, no,  no,  no,  1},
    {MPI_COMPLEX,            "MPI_COMPLEX",            3,   8,   8,  8, 4, 1, yes, yes, no,  2},
    {MPI_DOUBLE_COMPLEX,     "MPI_DOUBLE_COMPLEX",    18,  16,  16, 16, 8, 1, yes, yes, no,  2},
    {MPI_LOGICAL,            "MPI_LOGICAL",           24,   4,   4,  4, 4, 1, yes, yes, no,  1},
    {MPI_REAL,               "MPI_REAL",               1,   4,   4,  4, 4, 1, yes, yes, no,  1},
    {MPI_DOUBLE_PRECISION,   "MPI_DOUBLE_PRECISION",   2,   8,   8,  8, 8, 1, yes, yes, no,  1},
    {MPI_INTEGER,            "MPI_INTEGER",            0,   4,   4,  4, 4, 1, yes, yes, no,  2},
    {MPI_2INTEGER,           "MPI_2INTEGER",          12,   8,   8,  8, 4, 2, yes, no,  no,  1},
    {MPI_2COMPLEX,           "MPI_2COMPLEX",          12,  16,  16, 16, 4, 2, yes, no,  no,  1},
    {MPI_2DOUBLE_COMPLEX,    "MPI_2DOUBLE_COMPLEX",   12,  32,  32, 32, 8, 2, yes, no,  no,  1},
    {MPI_2REAL,              "MPI_2REAL",             12,   8,   8,  8, 4, 2, yes, no,  no,  1},
    {MPI_2DOUBLE_PRECISION,  "MPI_2DOUBLE_PRECISION", 12,  16,  16, 16, 8, 2, yes, no,  no,  1},
};

// The rows that change when the Fortran INTEGER has 8 bytes.
constexpr Expected kInteger8[] = {
    {MPI_FLOAT,              "MPI_FLOAT",              1,   4,   4,  4, 4, 1, yes, yes, no,  2},
    {MPI_DOUBLE,             "MPI_DOUBLE",             2,   8,   8,  8, 8, 1, yes, yes, no,  4},
    {MPI_COMPLEX,            "MPI_COMPLEX",            3,  16,  16, 16, 8, 1, yes, yes, no,  2},
    {MPI_LOGICAL,            "MPI_LOGICAL",           24,   8,   8,  8, 8, 1, yes, yes, no,  1},
    {MPI_REAL,               "MPI_REAL",               2,   8,   8,  8, 8, 1, yes, yes, no,  1},
    {MPI_INTEGER,            "MPI_INTEGER",           25,   8,   8,  8, 8, 1, yes, yes, no,  2},
    {MPI_2INTEGER,           "MPI_2INTEGER",          12,  16,  16, 16, 8, 2, yes, no,  no,  1},
    {MPI_2COMPLEX,           "MPI_2COMPLEX",          12,  32,  32, 32, 8, 2, yes, no,  no,  1},
    {MPI_2REAL,              "MPI_2REAL",             12,  16,  16, 16, 8, 2, yes, no,  no,  1},
};
// clang-format on

// The record and the public queries both agree with the row.
void expect_row(const Expected &row) {
  SCOPED_TRACE(row.name);
  const MPIR_Datatype *type = record_of(row.handle);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->cookie, MPIR_DATATYPE_COOKIE);
  EXPECT_EQ(type->self, row.handle);
  EXPECT_EQ(type->permanent, 1);
  EXPECT_EQ(type->committed, 1);
  EXPECT_EQ(type->kind, row.kind);
  EXPECT_EQ(type->size, row.size);
  EXPECT_EQ(type->extent, row.extent);
  EXPECT_EQ(type->lb, 0);
  EXPECT_EQ(type->ub, row.ub);
  EXPECT_EQ(type->align, row.align);
  EXPECT_EQ(type->elements, row.elements);
  EXPECT_EQ(type->is_contig, row.contig_after_commit);
  EXPECT_EQ(type->basic, row.basic);
  EXPECT_EQ(type->has_ub, row.has_ub);
  EXPECT_EQ(type->has_lb, 0);
  EXPECT_EQ(type->ref_count, row.references);

  int size = -1;
  MPI_Aint extent = -1, lb = -1, ub = -1;
  EXPECT_EQ(MPI_Type_size(row.handle, &size), MPI_SUCCESS);
  EXPECT_EQ(MPI_Type_extent(row.handle, &extent), MPI_SUCCESS);
  EXPECT_EQ(MPI_Type_lb(row.handle, &lb), MPI_SUCCESS);
  EXPECT_EQ(MPI_Type_ub(row.handle, &ub), MPI_SUCCESS);
  EXPECT_EQ(size, row.size);
  EXPECT_EQ(extent, row.extent);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, row.ub);
}

TEST_F(PredefinedTypes, EveryHandleHasItsRecord) {
  static_assert(std::size(kShipped) == MPIR_PREDEFINED_TYPES);
  for (const Expected &row : kShipped) expect_row(row);
  EXPECT_EQ(MPIR_Packed_type, record_of(MPI_PACKED));
  // Each its own record, MPI_INTEGER and MPI_INT alike.
  EXPECT_NE(record_of(MPI_INTEGER), record_of(MPI_INT));
}

// The shapes MPI_MINLOC and MPI_MAXLOC walk: the value type first, then the int at the offset
// the C struct gives it, and no marker (the padding is the struct's own); the pairs of two on
// their base.
TEST_F(PredefinedTypes, PairTypesHaveTheirComponents) {
  const struct {
    int handle, value;
    MPI_Aint int_offset;
  } structs[] = {{MPI_FLOAT_INT, MPI_FLOAT, 4},
                 {MPI_DOUBLE_INT, MPI_DOUBLE, 8},
                 {MPI_LONG_INT, MPI_LONG, 8},
                 {MPI_SHORT_INT, MPI_SHORT, 4},
                 {MPI_LONG_DOUBLE_INT, MPI_LONG_DOUBLE, 16}};
  for (const auto &s : structs) {
    const MPIR_Datatype *type = record_of(s.handle);
    ASSERT_EQ(type->count, 2);
    EXPECT_EQ(type->old_types[0], record_of(s.value));
    EXPECT_EQ(type->old_types[1], record_of(MPI_INT));
    EXPECT_EQ(type->indices[0], 0);
    EXPECT_EQ(type->indices[1], s.int_offset);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(type->blocklens[i], 1);
    // A struct names no old type (for MPI_FLOAT_INT, which became contiguous, that marks a
    // unit the constructors must not flatten).
    EXPECT_EQ(type->old_type, nullptr);
  }
  const struct {
    int handle, base;
  } pairs[] = {{MPI_2INT, MPI_INT},         {MPI_2INTEGER, MPI_INTEGER},
               {MPI_2COMPLEX, MPI_COMPLEX}, {MPI_2DOUBLE_COMPLEX, MPI_DOUBLE_COMPLEX},
               {MPI_2REAL, MPI_FLOAT},      {MPI_2DOUBLE_PRECISION, MPI_DOUBLE}};
  for (const auto &p : pairs) {
    const MPIR_Datatype *type = record_of(p.handle);
    EXPECT_EQ(type->count, 2);
    EXPECT_EQ(type->old_type, record_of(p.base));
  }
}

TEST_F(PredefinedTypes, FortranRowsFollowAnEightByteInteger) {
  ASSERT_EQ(finish(), 0);
  OutputCapture warning(2);
  start(probe_integer8);
  EXPECT_EQ(warning.finish(), "WARNING: Fortran integers are different in size from C ints\n");
  for (const Expected &row : kInteger8) expect_row(row);
  EXPECT_EQ(record_of(MPI_2REAL)->old_type, record_of(MPI_DOUBLE));
  // The rows that do not depend on the Fortran INTEGER stay as they were.
  for (int handle : {MPI_INT, MPI_DOUBLE_PRECISION, MPI_DOUBLE_COMPLEX, MPI_2DOUBLE_PRECISION})
    expect_row(kShipped[handle - 1]);
}

TEST_F(PredefinedTypes, TheShippedGlueGivesNoWarning) {
  ASSERT_EQ(finish(), 0);
  OutputCapture warning(2);
  start(mpir_fortran_size_probe);
  EXPECT_EQ(warning.finish(), "");
  EXPECT_EQ(MPIR_Fortran_int_size, 4);
  EXPECT_EQ(MPIR_Fortran_double_size, 8);
}

TEST_F(PredefinedTypes, CommitOfABasicTypeChangesNothing) {
  MPIR_Datatype before;
  std::memcpy(&before, record_of(MPI_INT), sizeof before);
  MPI_Datatype handle = MPI_INT;
  EXPECT_EQ(MPI_Type_commit(&handle), MPI_SUCCESS);
  EXPECT_EQ(handle, MPI_INT);
  EXPECT_EQ(std::memcmp(&before, record_of(MPI_INT), sizeof before), 0);
}

// Finalize releases every predefined record exactly once, each with its last reference: a
// release that met a record already destroyed would fail its cookie check.
void expect_all_destroyed_once(const MPIR_Datatype *const (&records)[MPIR_PREDEFINED_TYPES + 1]) {
  for (int handle = 1; handle <= MPIR_PREDEFINED_TYPES; ++handle) {
    EXPECT_EQ(records[handle]->cookie, MPIR_DATATYPE_COOKIE + 1) << "handle " << handle;
    EXPECT_EQ(MPIR_ToPointer(handle), nullptr) << "handle " << handle;
  }
}

class Finalize : public PredefinedTypes, public ::testing::WithParamInterface<void (*)()> {};

TEST_P(Finalize, DestroysEveryPredefinedRecordOnce) {
  ASSERT_EQ(finish(), 0);
  OutputCapture warning(2);
  start(GetParam());
  warning.finish();
  const MPIR_Datatype *records[MPIR_PREDEFINED_TYPES + 1] = {};
  for (int handle = 1; handle <= MPIR_PREDEFINED_TYPES; ++handle)
    records[handle] = record_of(handle);
  g_raised.clear();
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(g_raised.empty());
  expect_all_destroyed_once(records);
  EXPECT_EQ(MPIR_Packed_type, nullptr);
}

INSTANTIATE_TEST_SUITE_P(FortranIntegers, Finalize,
                         ::testing::Values(mpir_fortran_size_probe, probe_integer8),
                         [](const auto &info) {
                           return info.param == probe_integer8 ? "Integer8" : "Shipped";
                         });

}  // namespace
