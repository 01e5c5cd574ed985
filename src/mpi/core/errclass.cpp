// MPI_Error_class: the class of a code is its low six bits.
#include "mpi.h"

extern "C" int MPI_Error_class(int errorcode, int *errorclass) {
  *errorclass = errorcode & 63;
  return MPI_SUCCESS;
}
