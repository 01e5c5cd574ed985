/*
 * Checks an MPI_Aint against the int32 range before storing it as an INTEGER: 2147483647 is
 * stored, 2147483648 gives an error.
 */
#include "mpi/fortran/narrow.h"

#include <cstdint>
#include <limits>

#include "mpi/core/raise.h"

#define MPIR_SOURCE_FILE R"(src\fortran\narrow)"

int MPIR_F_narrow(MPI_Aint value, MPI_Fint *out, const char *routine) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, routine);
  *out = static_cast<MPI_Fint>(value);
  return MPI_SUCCESS;
}
