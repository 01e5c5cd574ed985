// Values that are MPI_Aint in C and INTEGER in Fortran (extents, displacements, attribute
// values) narrow through an int32 temporary; one that does not fit is an error, never a
// truncation.
#pragma once

#include "mpi.h"

// Stores value into *out and returns 0, or raises MPI_ERR_ARG on MPI_COMM_WORLD under
// routine and leaves *out alone.
int MPIR_F_narrow(MPI_Aint value, MPI_Fint *out, const char *routine);
