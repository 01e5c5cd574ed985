/*
 * Compares an MPI_Aint with both int32 limits before casting it to a Fortran INTEGER: 2147483647
 * is stored, 2147483648 raises an error.
 */
#include "mpi/fortran/narrow.h"

#include <cstdint>
#include <limits>

#include "mpi/core/binding.h"

constexpr char kSource[] = R"(src\fortran\narrow)";

int MPIR_F_narrow(MPI_Aint value, MPI_Fint *out, const char *routine) {
  MPIR_Binding b(routine, kSource);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return b.raise(MPI_ERR_ARG);
  *out = static_cast<MPI_Fint>(value);
  return MPI_SUCCESS;
}
