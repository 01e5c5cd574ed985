// What MPI_Type_create_darray and MPI_Type_create_subarray share: the order in which array
// dimensions vary, the old type's checks, and the struct that places the nested type in the
// whole global array.
#pragma once

#include "mpi.h"
#include "mpi/datatype/datatype.h"

// The dimensions of an array from the fastest varying (step 0) to the slowest: in Fortran
// order dimension 0 varies fastest, in C order the last one.
struct MPIR_ArrayOrder {
  int ndims;
  bool fortran;
  int dim(int step) const { return fortran ? step : ndims - 1 - step; }
};

// The old type of an array type: converted (MPIR_ERR_TYPE_NULL for the null handle, the
// MPIR_KIND_TYPE_COOKIE code for a handle that is not a datatype) and not a marker (MPI_ERR_TYPE).
int MPIR_Array_old_type(MPI_Datatype oldtype, const char *routine, MPIR_Datatype **old);

// Offsets in array elements, combined over the dimensions from the fastest: index[d0] +
// size[d0] x (index[d1] + size[d1] x (...)). False when the result does not fit.
bool MPIR_Array_offset(const MPIR_ArrayOrder &order, const int sizes[], const MPI_Aint index[],
                       MPI_Aint *offset);

// The result of both constructors: {MPI_LB at 0, nested at `displacement` elements of `extent`
// bytes, MPI_UB at the end of the `elements` elements of the whole array}.
int MPIR_Array_place(MPI_Datatype nested, MPI_Aint displacement, MPI_Aint elements, MPI_Aint extent,
                     const char *routine, MPI_Datatype *newtype);
