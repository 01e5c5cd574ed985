// Where MPI_MINLOC and MPI_MAXLOC find the value and the index of each pair: taken from the
// datatype's own record, so that no layout is assumed that the buffer does not have.
#pragma once

#include "mpi/datatype/datatype.h"

struct MPIR_Pair_layout {
  MPIR_DatatypeKind value_kind;
  int value_size;
  bool index_is_int;  // a struct's int index; otherwise the index has the value's kind
  MPI_Aint stride;    // the type's extent
  MPI_Aint value_offset;
  MPI_Aint index_offset;
};

// Accepted shapes: a struct of a value (first member), its int index (second member) and
// markers; a contiguous type of two elements, the second the index. Both slots must lie apart
// inside the type's bounds, so that a walk of count pairs stays inside a buffer of count
// elements. Returns false for every other type.
bool MPIR_Pair_layout_of(const MPIR_Datatype &type, MPIR_Pair_layout *layout);
