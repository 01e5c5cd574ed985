// A row of a table of failing constructor calls, and the checks every such failure must pass:
// its code, one report under the routine called, the null handle left in *newtype, and no
// record or reference left behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "mpi.h"
#include "predefined_fixture.h"

struct ConstructorFailure {
  const char *what;
  std::function<int(MPI_Datatype *)> call;
  const char *routine;
  int cls, kind;     // of the code raised
  const char *text;  // its message; null: not checked
};

inline void expect_failure(const ConstructorFailure &c) {
  SCOPED_TRACE(c.what);
  g_raised.clear();
  const int in_use = MPIR_Datatype_pool->ninuse;
  const int int_refs = record_of(MPI_INT)->ref_count;
  MPI_Datatype result = 4242;
  const int code = c.call(&result);
  EXPECT_EQ(class_of(code), c.cls);
  EXPECT_EQ(kind_of(code), c.kind);
  if (c.text != nullptr) {
    EXPECT_EQ(text_of(code), c.text);
  }
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, c.routine);
  EXPECT_EQ(g_raised[0].code, code);
  EXPECT_EQ(result, MPI_DATATYPE_NULL);
  // Nothing built along the way is left.
  EXPECT_EQ(MPIR_Datatype_pool->ninuse, in_use);
  EXPECT_EQ(record_of(MPI_INT)->ref_count, int_refs);
}
