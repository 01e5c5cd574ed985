// The library side of the Fortran facts: the globals that the probes fill during start-up.
#include <cstdint>

#include "mpi/core/fortran_facts.h"

int MPIR_Fortran_int_size;
int MPIR_Fortran_double_size;
int MPIR_Fortran_true;
int MPIR_Fortran_false;
void *MPIR_Fortran_bottom;
void *MPIR_Fortran_status_ignore;
void *MPIR_Fortran_statuses_ignore;

namespace {
int byte_distance(const void *from, const void *to) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(to) -
                          reinterpret_cast<std::uintptr_t>(from));
}
}  // namespace

extern "C" void MPIR_Fortran_size_init(const void *a1, const void *a2, const void *d1,
                                       const void *d2) {
  MPIR_Fortran_int_size = byte_distance(a1, a2);
  MPIR_Fortran_double_size = byte_distance(d1, d2);
}

// The three words are consecutive INTEGERs of mpif.h's COMMON block (4 bytes each).
extern "C" void MPIR_Fortran_common_init(void *first) {
  char *words = static_cast<char *>(first);
  MPIR_Fortran_bottom = words;
  MPIR_Fortran_status_ignore = words + 4;
  MPIR_Fortran_statuses_ignore = words + 8;
}
