// Fortran LOGICAL values as the Fortran entries and the logical operators pass them: written as
// the probed .TRUE. or .FALSE., read as true only when equal to the probed .TRUE. exactly.
#pragma once

#include "mpi/core/fortran_facts.h"

inline int MPIR_Fortran_logical(int flag) {
  return flag != 0 ? MPIR_Fortran_true : MPIR_Fortran_false;
}

inline bool MPIR_Fortran_is_true(int logical) { return logical == MPIR_Fortran_true; }
