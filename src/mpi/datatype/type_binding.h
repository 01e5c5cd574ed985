// What a binding adds for datatypes to the steps of mpi/core/binding.h: the datatype checks
// (false when one failed and was raised) and the finish of the datatype routines.
#pragma once

#include "mpi/core/binding.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/datatype.h"

inline bool MPIR_Check_type(MPIR_Binding &b, MPI_Datatype handle, MPIR_Datatype **type,
                            int line = __builtin_LINE()) {
  return b.check(MPIR_Type_lookup(handle, b.routine(), type), line);
}

// For the bindings that convert their handles (MPIR_ToPointer) before they check any.
inline bool MPIR_Check_converted_type(MPIR_Binding &b, void *converted, MPIR_Datatype **type,
                                      int line = __builtin_LINE()) {
  return b.check(MPIR_Type_check(converted, b.routine(), type), line);
}

// A failure is raised, except the handle table's exhaustion, which the table has reported.
inline int MPIR_Type_finish(MPIR_Binding &b, int code, int line = __builtin_LINE()) {
  return code == MPIR_ERR_POINTER_EXHAUSTED ? code : b.finish(code, line);
}

// A constructor's finish: a failed one also leaves the null handle in *newtype.
inline int MPIR_Type_finish(MPIR_Binding &b, int code, MPI_Datatype *newtype,
                            int line = __builtin_LINE()) {
  if (code != MPI_SUCCESS && newtype != nullptr) *newtype = MPI_DATATYPE_NULL;
  return MPIR_Type_finish(b, code, line);
}
