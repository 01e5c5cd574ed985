// MPI_Address: the whole address of a location, relative to MPI_BOTTOM (address 0).
#include "mpi.h"

extern "C" int MPI_Address(void *location, MPI_Aint *address) {
  *address = reinterpret_cast<MPI_Aint>(location);
  return MPI_SUCCESS;
}
