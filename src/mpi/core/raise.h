// The one way a routine raises a failure: format the catalogue message of (class, kind), kind
// a constant MPIR_KIND_<name> of the class, with the values into the ring, then dispatch it
// through MPIR_Error with the routine's upper-case name and the source position.
// MPIR_SOURCE_FILE is the name of the raising source as the library reports it (for example
// R"(src\env\errset)"), defined in the file or the function.
#pragma once

#include "mpi/core/errhandler.h"
#include "mpi/core/error_catalogue.h"

#define MPIR_RAISE(comm, cls, kind, routine, ...)                                         \
  MPIR_Error((comm), MPIR_Err_setmsg<(cls), (kind)>((routine)__VA_OPT__(, ) __VA_ARGS__), \
             (routine), MPIR_SOURCE_FILE, __LINE__)

// Raises a code that carries no values: a plain class or one of the no-ring codes.
#define MPIR_RAISE_CODE(comm, code, routine) \
  MPIR_Error((comm), (code), (routine), MPIR_SOURCE_FILE, __LINE__)
