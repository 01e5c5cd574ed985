// The shared steps of the distributed-array and subarray constructors.
#include "mpi/datatype/array_type.h"

#include "mpi/datatype/build.h"

int MPIR_Array_old_type(MPI_Datatype oldtype, const char *routine, MPIR_Datatype **old) {
  if (const int code = MPIR_Type_lookup(oldtype, routine, old)) return code;
  if ((*old)->kind == MPIR_KIND_UB || (*old)->kind == MPIR_KIND_LB) return MPI_ERR_TYPE;
  return MPI_SUCCESS;
}

// For sizes {4, 6} and index {2, 3}, C order starts with dimension 1 and gives 3 + 2 x 6 = 15,
// while Fortran order gives 2 + 3 x 4 = 14.
bool MPIR_Array_offset(const MPIR_ArrayOrder &order, const int sizes[], const MPI_Aint index[],
                       MPI_Aint *offset) {
  MPIR_TypeMath math;
  MPI_Aint sum = 0, scale = 1;
  for (int step = 0; step < order.ndims; ++step) {
    const int d = order.dim(step);
    sum = math.add(sum, math.mul(index[d], scale));
    // The last round multiplies in the slowest dimension too, so the result is also false when the
    // element count of the whole array does not fit.
    scale = math.mul(scale, sizes[d]);
  }
  *offset = sum;
  return !math.overflow;
}

int MPIR_Array_place(MPI_Datatype nested, MPI_Aint displacement, MPI_Aint elements, MPI_Aint extent,
                     const char *routine, MPI_Datatype *newtype) {
  MPIR_TypeMath math;
  int lengths[] = {1, 1, 1};
  // With displacement 15, 24 elements and extent 8, the nested type sits at byte 120 and the upper
  // marker at 192. The markers give the result the extent of the whole array, so consecutive
  // copies lie one whole array apart.
  MPI_Aint at[] = {0, math.mul(displacement, extent), math.mul(elements, extent)};
  const MPI_Datatype types[] = {MPI_LB, nested, MPI_UB};
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  return MPIR_Type_struct(3, lengths, at, types, routine, newtype);
}
