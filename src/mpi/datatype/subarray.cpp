// MPI_Type_create_subarray: a rectangular piece of a global array, built one dimension at a
// time from the fastest varying, then placed in the whole array.
#include <memory>
#include <new>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/array_type.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/type_binding.h"

namespace {

// Reports the first bad entry by array and index. The builder relies on the ranges kept here:
// sizes and subsizes of at least 1, and a piece that fits in every dimension.
int check(int ndims, const int sizes[], const int subsizes[], const int starts[],
          const char *routine) {
  if (ndims < 1) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(routine, "ndims", ndims);
  if (sizes == nullptr || subsizes == nullptr || starts == nullptr) return MPI_ERR_ARG;
  for (int i = 0; i < ndims; ++i) {
    if (sizes[i] < 1)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(routine, "array_of_sizes", i,
                                                                  sizes[i]);
    // The piece must lie inside the array: the type would reach beyond its upper bound.
    if (subsizes[i] < 1 || subsizes[i] > sizes[i])
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(routine, "array_of_subsizes", i,
                                                                  subsizes[i]);
    // Subtracting cannot overflow, since the subsize is already known to lie between 1 and the
    // size; adding start and subsize could. Size 10 and subsize 4 allow starts 0 to 6.
    if (starts[i] < 0 || starts[i] > sizes[i] - subsizes[i])
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(routine, "array_of_starts", i,
                                                                  starts[i]);
  }
  return MPI_SUCCESS;
}

int subarray(int ndims, const int sizes[], const int subsizes[], const int starts[], int order,
             MPI_Datatype oldtype, MPI_Datatype *newtype, const char *routine) {
  if (const int code = check(ndims, sizes, subsizes, starts, routine)) return code;
  MPIR_Datatype *old;
  if (const int code = MPIR_Array_old_type(oldtype, routine, &old)) return code;
  if (newtype == nullptr) return MPI_ERR_ARG;
  if (order != MPI_ORDER_C && order != MPI_ORDER_FORTRAN)
    return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ORDER_INVALID>(routine, order);
  // dims.dim(k) gives the argument index of the k-th fastest dimension, so the code below is the
  // same for C and Fortran order.
  const MPIR_ArrayOrder dims{ndims, order == MPI_ORDER_FORTRAN};
  const MPI_Aint extent = old->extent;

  // The fastest two dimensions are one vector; each slower one repeats what is built so far
  // at the byte stride of its rows.
  MPIR_TypeTemporary nested;
  MPI_Datatype next = MPI_DATATYPE_NULL;
  const int d0 = dims.dim(0);
  if (ndims == 1) {
    if (const int code = MPIR_Type_contiguous(subsizes[d0], old, &next)) return code;
  } else {
    const int d1 = dims.dim(1);
    // Rows of subsizes[d0] elements start sizes[d0] elements apart. In C order, sizes {4, 5, 6}
    // and subsizes {2, 3, 4} make 3 blocks of 4 elements at a stride of 6.
    if (const int code = MPIR_Type_vector(subsizes[d1], subsizes[d0], sizes[d0], old, &next))
      return code;
  }
  nested.reset(next);
  MPIR_TypeMath math;
  // Bytes from one row of the whole array to the next: 6 elements of extent 8 give 48.
  MPI_Aint stride = math.mul(sizes[d0], extent);
  for (int step = 2; step < ndims; ++step) {
    // The stride grows by the full size of the dimension just passed, not by its subsize: 48 * 5 =
    // 240 bytes between planes, of which the example takes 2.
    stride = math.mul(stride, sizes[dims.dim(step - 1)]);
    // Tested inside the loop because the stride goes straight into the next type.
    if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
    if (const int code =
            MPIR_Type_hvector(subsizes[dims.dim(step)], 1, stride, nested.record(), &next))
      return code;
    // Only now may the new type take over: the call above still used the previous one as its
    // element.
    nested.reset(next);
  }

  std::unique_ptr<MPI_Aint[]> index(new (std::nothrow) MPI_Aint[ndims]);
  if (!index) return MPIR_ERR_EXHAUSTED;
  MPI_Aint elements = 1;
  for (int i = 0; i < ndims; ++i) {
    // The starts are widened to MPI_Aint, the type in which the offset is computed.
    index[i] = starts[i];
    elements = math.mul(elements, sizes[i]);
  }
  MPI_Aint displacement;
  // Starts {1, 1, 2} in the example give 1 * 30 + 1 * 6 + 2 = 38 elements, out of 120. The flag
  // also covers the product of the sizes, which must be valid before the piece is placed.
  if (!MPIR_Array_offset(dims, sizes, index.get(), &displacement) || math.overflow)
    return MPIR_ERR_TYPE_TOO_LARGE;
  return MPIR_Array_place(nested.handle(), displacement, elements, extent, routine, newtype);
}

}  // namespace

extern "C" int MPI_Type_create_subarray(int ndims, int array_of_sizes[], int array_of_subsizes[],
                                        int array_of_starts[], int order, MPI_Datatype oldtype,
                                        MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_CREATE_SUBARRAY", R"(src\pt2pt\subarray)");
  return MPIR_Type_finish(b,
                          subarray(ndims, array_of_sizes, array_of_subsizes, array_of_starts, order,
                                   oldtype, newtype, b.routine()),
                          newtype);
}
