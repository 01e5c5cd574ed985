// The 33 predefined datatypes: created at their fixed handles during start-up, released in a
// fixed order during MPI_Finalize.
#pragma once

#include "mpi/core/fortran_facts.h"

constexpr int MPIR_PREDEFINED_TYPES = 33;  // handles 1 to 33

// The C layout of the value-index pairs (MPI_FLOAT_INT, ...): the struct types take the
// int's offset from it; their padding gives them its size.
template <typename Value>
struct MPIR_ValueInt {
  Value value;
  int index;
};

// The name of a predefined type ("MPI_INT"), or null for another handle.
const char *MPIR_Predefined_type_name(int handle);

// Creates MPIR_Datatype_pool and the predefined types. `probe` reports the Fortran INTEGER
// and DOUBLE PRECISION sizes through MPIR_Fortran_size_init: the glue's probe in the library,
// another in tests. Returns 0, or MPIR_ERR_EXHAUSTED when memory runs out.
int MPIR_Datatype_init_predefined(void (*probe)() = mpir_fortran_size_probe);

// Releases the predefined types in their fixed order, with the init state already 2, so that
// each record dies with its last reference. Returns 0, or the first code a release raised.
// The pool stays for MPI_Finalize to destroy.
int MPIR_Datatype_free_predefined();
