// Reference counting and MPI_Type_free, and the checks every datatype routine makes of its
// handle and output pointer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "derived.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "predefined_fixture.h"

namespace {

using TypeFree = PredefinedTypes;

TEST_F(TypeFree, AComponentLivesOnWhileAnotherTypeUsesIt) {
  const int int_references = record_of(MPI_INT)->ref_count;
  const int blocks_in_use = MPIR_Datatype_pool->ninuse;
  MPI_Datatype inner = make_contiguous(record_of(MPI_INT), 3);
  MPIR_Datatype *inner_record = record_of(inner);
  MPI_Datatype outer = make_contiguous(inner_record, 2);
  EXPECT_EQ(inner_record->ref_count, 2);

  // The caller's handle is gone at once; the record and its handle live on in `outer`.
  const MPI_Datatype inner_handle = inner;
  EXPECT_EQ(MPI_Type_free(&inner), MPI_SUCCESS);
  EXPECT_EQ(inner, MPI_DATATYPE_NULL);
  EXPECT_EQ(record_of(inner_handle), inner_record);
  EXPECT_EQ(inner_record->cookie, MPIR_DATATYPE_COOKIE);
  EXPECT_EQ(inner_record->ref_count, 1);
  int size = 0;
  EXPECT_EQ(MPI_Type_size(outer, &size), MPI_SUCCESS);
  EXPECT_EQ(size, 24);

  // The last reference takes both records, their handles and blocks with it.
  const MPI_Datatype outer_handle = outer;
  EXPECT_EQ(MPI_Type_free(&outer), MPI_SUCCESS);
  EXPECT_EQ(outer, MPI_DATATYPE_NULL);
  EXPECT_EQ(record_of(outer_handle), nullptr);
  EXPECT_EQ(record_of(inner_handle), nullptr);
  EXPECT_EQ(MPIR_Datatype_pool->ninuse, blocks_in_use);
  EXPECT_EQ(record_of(MPI_INT)->ref_count, int_references);
}

TEST_F(TypeFree, APredefinedTypeRefusesWhileTheLibraryRuns) {
  for (MPI_Datatype type : {MPI_INT, MPI_2INT, MPI_LONG_DOUBLE_INT, MPI_UB}) {
    MPI_Datatype handle = type;
    const int references = record_of(type)->ref_count;
    const int code = MPI_Type_free(&handle);
    EXPECT_EQ(code, MPIR_ERR_PERM_TYPE);
    EXPECT_EQ(text_of(code), "Cannot free permanent data type");
    EXPECT_EQ(g_raised.back().routine, "MPI_TYPE_FREE");
    EXPECT_EQ(handle, type);
    EXPECT_EQ(record_of(type)->ref_count, references);
  }
  int size = 0;
  EXPECT_EQ(MPI_Type_size(MPI_INT, &size), MPI_SUCCESS);
  EXPECT_EQ(size, 4);
}

TEST_F(TypeFree, TheNullHandleAndANullPointer) {
  MPI_Datatype handle = MPI_DATATYPE_NULL;
  const int code = MPI_Type_free(&handle);
  EXPECT_EQ(code, MPIR_ERR_TYPE_NULL);
  EXPECT_EQ(text_of(code), "Datatype is MPI_TYPE_NULL");
  EXPECT_EQ(MPI_Type_free(nullptr), MPI_ERR_ARG);
}

// What every routine reports for a handle without a record, one that names an error handler,
// and a null output pointer, each in the routine's own order of checks, raised on
// MPI_COMM_WORLD under the routine's name.
TEST_F(TypeFree, EveryRoutineChecksItsHandleAndPointer) {
  int size;
  MPI_Aint aint;
  MPI_Datatype variable;
  using Call = std::function<int(MPI_Datatype, bool null_output)>;
  const struct {
    const char *routine, *file;
    Call call;
    bool pointer_checked_first;
  } routines[] = {
      {"MPI_TYPE_COMMIT", R"(src\pt2pt\commit)",
       [&](MPI_Datatype t, bool null) {
         return MPI_Type_commit(null ? nullptr : (variable = t, &variable));
       },
       true},
      {"MPI_TYPE_FREE", R"(src\pt2pt\type_free)",
       [&](MPI_Datatype t, bool null) {
         return MPI_Type_free(null ? nullptr : (variable = t, &variable));
       },
       true},
      {"MPI_TYPE_EXTENT", R"(src\pt2pt\type_extent)",
       [&](MPI_Datatype t, bool null) { return MPI_Type_extent(t, null ? nullptr : &aint); },
       false},
      {"MPI_TYPE_LB", R"(src\pt2pt\type_lb)",
       [&](MPI_Datatype t, bool null) { return MPI_Type_lb(t, null ? nullptr : &aint); }, false},
      {"MPI_TYPE_SIZE", R"(src\pt2pt\type_size)",
       [&](MPI_Datatype t, bool null) { return MPI_Type_size(t, null ? nullptr : &size); }, true},
      {"MPI_TYPE_UB", R"(src\pt2pt\type_ub)",
       [&](MPI_Datatype t, bool null) { return MPI_Type_ub(t, null ? nullptr : &aint); }, true},
  };
  for (const auto &r : routines) {
    SCOPED_TRACE(r.routine);
    g_raised.clear();
    EXPECT_EQ(r.call(MPI_DATATYPE_NULL, false), MPIR_ERR_TYPE_NULL);

    const int code = r.call(MPI_ERRORS_RETURN, false);
    EXPECT_EQ(code & 63, MPI_ERR_TYPE);
    EXPECT_EQ(kind_of(code), 7);
    EXPECT_NE(text_of(code).find("Special bit pattern"), std::string::npos) << text_of(code);
    EXPECT_EQ(variable, MPI_ERRORS_RETURN);  // a failed check changes nothing
    EXPECT_EQ(handler(MPI_ERRORS_RETURN)->cookie, MPIR_ERRHANDLER_COOKIE);

    EXPECT_EQ(r.call(MPI_INT, true), MPI_ERR_ARG);
    EXPECT_EQ(r.call(MPI_DATATYPE_NULL, true),
              r.pointer_checked_first ? MPI_ERR_ARG : MPIR_ERR_TYPE_NULL);

    ASSERT_EQ(g_raised.size(), 4u);
    for (const Raised &raised : g_raised) {
      EXPECT_EQ(raised.comm, MPI_COMM_WORLD);
      EXPECT_EQ(raised.routine, r.routine);
      EXPECT_EQ(raised.file, r.file);
    }
  }
}

TEST_F(TypeFree, ReleaseOfADestroyedRecordIsRefused) {
  MPI_Datatype handle = make_contiguous(record_of(MPI_INT), 2);
  MPIR_Datatype *stale = record_of(handle);
  ASSERT_EQ(MPI_Type_free(&handle), MPI_SUCCESS);
  // The block went back to the pool; its cookie word still tells it is no datatype.
  MPIR_Datatype *copy = stale;
  g_raised.clear();
  const int code = MPIR_Type_release(&copy);
  EXPECT_EQ(code & 63, MPI_ERR_TYPE);
  EXPECT_EQ(kind_of(code), 7);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_TYPE_FREE");
  EXPECT_EQ(g_raised[0].file, R"(src\dmpi\typefree)");
  EXPECT_EQ(MPIR_Type_release(nullptr), MPI_ERR_ARG);
  MPIR_Datatype *none = nullptr;
  EXPECT_EQ(MPIR_Type_release(&none), MPI_SUCCESS);
}

}  // namespace
