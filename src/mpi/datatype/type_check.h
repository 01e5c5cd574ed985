// A binding's datatype checks (the steps of mpi/core/binding.h): a failure is raised at once;
// false when it was.
#pragma once

#include "mpi/core/binding.h"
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
