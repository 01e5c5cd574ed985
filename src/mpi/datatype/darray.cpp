// MPI_Type_create_darray: the piece of a global array that one process of a process grid
// owns, built one dimension at a time from the fastest varying, then placed in the whole
// array.
#include <algorithm>
#include <memory>
#include <new>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/array_type.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/type_binding.h"

namespace {

// The helpers below get no binding and format their messages under this name. It must stay equal
// to the name the public routine gives its binding.
constexpr char kDarray[] = "MPI_TYPE_CREATE_DARRAY";

// One dimension's part: its processes, this process's coordinate and the distribution
// argument, with the array around it.
struct Dimension {
  // Indexed by dimension, not by step: order.dim(step) translates. Both gsizes and order are
  // borrowed and must outlive this object, which lasts for one pass of the loop in darray.
  const int *gsizes;
  const MPIR_ArrayOrder &order;
  int step;  // 0 for the fastest varying dimension
  int nprocs, coordinate, darg;
  MPI_Aint extent;  // of the old type
};

// Bytes between successive indices of dimension `step`: the extent times the global sizes of
// the dimensions that vary faster.
MPI_Aint row_bytes(const Dimension &d, MPIR_TypeMath &math) {
  // For global sizes {4, 6} in Fortran order and an extent of 8, step 0 gives 8 bytes and step 1
  // gives 8 x 4 = 32. The caller tests math for overflow.
  MPI_Aint bytes = d.extent;
  for (int s = 0; s < d.step; ++s) bytes = math.mul(bytes, d.gsizes[d.order.dim(s)]);
  return bytes;
}

// Gives each process one run of up to m indices. *start is the first global index owned, and it is
// written only on success.
int MPIR_Darray_block(const Dimension &d, MPIR_Datatype *so_far, MPI_Datatype *newtype,
                      MPI_Aint *start) {
  const int G = d.gsizes[d.order.dim(d.step)];
  const MPI_Aint P = d.nprocs;
  MPI_Aint m;
  if (d.darg == MPI_DISTRIBUTE_DFLT_DARG) {
    // Rounds up, so that P blocks cover the dimension: 10 indices over 4 processes give m = 3. P
    // is an MPI_Aint, which keeps the sum from wrapping in int.
    m = (G + P - 1) / P;
  } else {
    m = d.darg;
    if (m <= 0) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_BLOCK_M_NEGATIVE>(kDarray, d.darg);
    if (m * P < G)  // below G, so it fits an int
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_BLOCK_M_TOO_SMALL>(kDarray,
                                                                       static_cast<int>(m * P), G);
  }
  // With G = 10 and m = 3, coordinates 0 to 3 own 3, 3, 3 and 1 indices. With G = 5, P = 4 and m =
  // 2 the last coordinate would get 5 - 6 = -1, which the clamp turns into 0.
  const MPI_Aint local = std::clamp<MPI_Aint>(G - m * d.coordinate, 0, m);
  MPIR_TypeMath math;
  const MPI_Aint stride = row_bytes(d, math);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  // In the fastest dimension the elements touch. In the slower ones the stride must be the full
  // global row, because the part built so far may cover only a piece of that row.
  const int code = d.step == 0 ? MPIR_Type_contiguous(local, so_far, newtype)
                               : MPIR_Type_hvector(local, 1, stride, so_far, newtype);
  // An empty part starts at 0, so that a start past the end of the dimension does not enter the
  // offset of the whole piece.
  if (code == MPI_SUCCESS) *start = local == 0 ? 0 : m * d.coordinate;
  return code;
}

// Deals out blocks of m indices in turn. The type is made from the whole blocks, one per cycle,
// and a shorter last block if the indices run out inside it.
int MPIR_Darray_cyclic(const Dimension &d, MPIR_Datatype *so_far, MPI_Datatype *newtype,
                       MPI_Aint *start) {
  const int G = d.gsizes[d.order.dim(d.step)];
  const MPI_Aint m = d.darg == MPI_DISTRIBUTE_DFLT_DARG ? 1 : d.darg;
  if (m < 1) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_CYCLIC_M_NEGATIVE>(kDarray, d.darg);
  // With G = 7, m = 2 and 2 processes, coordinate 1 has first = 2 and cycle = 4. Five indices
  // remain from there: one full cycle gives 2, and min(2, 1) adds 1, so local = 3, namely the
  // indices 2, 3 and 6. That makes one whole block and a rest of 1.
  const MPI_Aint first = d.coordinate * m, last = G - 1, cycle = d.nprocs * m;
  const MPI_Aint local =
      last < first ? 0 : (last - first + 1) / cycle * m + std::min(m, (last - first + 1) % cycle);
  const MPI_Aint blocks = local / m, rest = local % m;
  MPIR_TypeMath math;
  const MPI_Aint row = row_bytes(d, math);
  const MPI_Aint stride = math.mul(cycle, row);
  // The rest follows the whole blocks at the same stride: after one block with a cycle of 4 it
  // lies 4 rows past the first.
  const MPI_Aint rest_at = math.mul(blocks, stride);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;

  // The indices of a block lie a row apart. When the type so far is narrower than a row (a
  // faster dimension is distributed), repeating it by its extent would pack the rows
  // together: the block's rows are then placed by the row's stride.
  const bool narrow = so_far->extent != row;
  // Describes n neighbouring indices as length copies of unit. Rows of full width are simply n
  // copies of the type so far; narrow ones are first wrapped into a single type, held by rows, so
  // that length is 1.
  auto rows_of = [&](MPI_Aint n, MPIR_TypeTemporary &rows, MPIR_Datatype **unit, MPI_Aint *length) {
    *unit = so_far;
    *length = n;
    if (!narrow) return MPI_SUCCESS;
    MPI_Datatype made;
    if (const int code = MPIR_Type_hvector(n, 1, row, so_far, &made)) return code;
    rows.reset(made);
    *unit = rows.record();
    *length = 1;
    return MPI_SUCCESS;
  };
  // These own the intermediate types. Each is released on every return, and the result keeps those
  // it was built on through references of its own.
  MPIR_TypeTemporary block_rows, rest_rows, whole_blocks;
  MPIR_Datatype *unit;
  MPI_Aint length;
  if (const int code = rows_of(m, block_rows, &unit, &length)) return code;
  MPI_Datatype next;
  // With blocks = 0 this makes the empty type, and a rest, if there is one, then sits at offset 0.
  if (const int code = MPIR_Type_hvector(blocks, length, stride, unit, &next)) return code;
  whole_blocks.reset(next);
  if (rest > 0) {
    // The last, shorter block after the whole ones.
    if (const int code = rows_of(rest, rest_rows, &unit, &length)) return code;
    // length is at most rest, which is below m, and m came from an int, so the cast loses nothing.
    int lengths[] = {1, static_cast<int>(length)};
    MPI_Aint at[] = {0, rest_at};
    const MPI_Datatype types[] = {whole_blocks.handle(), unit->self};
    if (const int code = MPIR_Type_struct(2, lengths, at, types, kDarray, &next)) return code;
  } else {
    // The temporary gives up its reference on return, so the caller needs one of its own.
    next = MPIR_Type_addref(whole_blocks.record())->self;
  }
  *newtype = next;
  *start = local == 0 ? 0 : first;
  return MPI_SUCCESS;
}

// Tests all that the later arithmetic relies on: positive sizes to divide by and a rank inside the
// grid. The distributions and the order are tested later, where darray picks a case by them.
int check(int size, int rank, int ndims, const int gsizes[], const int distribs[],
          const int dargs[], const int psizes[]) {
  if (size < 1) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(kDarray, "size", size);
  // A rank outside the grid would own coordinates outside it.
  if (rank < 0 || rank >= size)
    return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(kDarray, "rank", rank);
  if (ndims < 1) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(kDarray, "ndims", ndims);
  if (gsizes == nullptr || distribs == nullptr || dargs == nullptr || psizes == nullptr)
    return MPI_ERR_ARG;
  MPI_Aint grid = 1;
  for (int i = 0; i < ndims; ++i) {
    if (gsizes[i] < 1)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(kDarray, "array_of_gsizes", i,
                                                                  gsizes[i]);
    if (dargs[i] < 1 && dargs[i] != MPI_DISTRIBUTE_DFLT_DARG)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(kDarray, "array_of_dargs", i,
                                                                  dargs[i]);
    if (psizes[i] < 1)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(kDarray, "array_of_psizes", i,
                                                                  psizes[i]);
    // Capped at size + 1, which keeps the product from overflowing while a grid that is too large
    // stays too large, as each factor is at least 1. For size 6, {2, 3} gives 6 and passes; {4, 4}
    // gives 4, then 7, and is refused.
    grid = std::min<MPI_Aint>(grid * psizes[i], MPI_Aint{size} + 1);
  }
  // The coordinates divide by the grid's sizes: the grid must hold exactly `size` processes.
  if (grid != size) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(kDarray, "size", size);
  return MPI_SUCCESS;
}

int darray(int size, int rank, int ndims, const int gsizes[], const int distribs[],
           const int dargs[], const int psizes[], int order, MPI_Datatype oldtype,
           MPI_Datatype *newtype) {
  if (const int code = check(size, rank, ndims, gsizes, distribs, dargs, psizes)) return code;
  MPIR_Datatype *old;
  if (const int code = MPIR_Array_old_type(oldtype, kDarray, &old)) return code;
  if (newtype == nullptr) return MPI_ERR_ARG;

  // Coordinates in the grid, always in row-major order.
  std::unique_ptr<int[]> coordinates(new (std::nothrow) int[ndims]);
  std::unique_ptr<MPI_Aint[]> starts(new (std::nothrow) MPI_Aint[ndims]);
  if (!coordinates || !starts) return MPIR_ERR_EXHAUSTED;
  for (int i = 0, p = size, r = rank; i < ndims; ++i) {
    // p is the number of processes in the dimensions still to come, and it divides evenly because
    // the grid holds exactly size. Rank 4 in a {2, 3} grid: p = 3 gives coordinate 1 and remainder
    // 1, then p = 1 gives coordinate 1.
    p /= psizes[i];
    coordinates[i] = r / p;
    r %= p;
  }
  if (order != MPI_ORDER_C && order != MPI_ORDER_FORTRAN)
    return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ORDER_INVALID>(kDarray, order);
  const MPIR_ArrayOrder dims{ndims, order == MPI_ORDER_FORTRAN};

  MPIR_TypeTemporary nested;
  // Works from the fastest dimension outwards, each step wrapping the type of the one before.
  // Process coordinates and starts are indexed by dimension i, whatever the order.
  for (int step = 0; step < ndims; ++step) {
    const int i = dims.dim(step);
    // The extent is always that of the old type, not of the type so far, because row_bytes
    // measures in the global array.
    Dimension d{gsizes, dims, step, psizes[i], coordinates[i], dargs[i], old->extent};
    MPIR_Datatype *so_far = step == 0 ? old : nested.record();
    MPI_Datatype next;
    int code;
    switch (distribs[i]) {
      case MPI_DISTRIBUTE_BLOCK:
        code = MPIR_Darray_block(d, so_far, &next, &starts[i]);
        break;
      case MPI_DISTRIBUTE_CYCLIC:
        code = MPIR_Darray_cyclic(d, so_far, &next, &starts[i]);
        break;
      case MPI_DISTRIBUTE_NONE:
        if (psizes[i] != 1)
          return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_DISTRIBUTE_NONE_PSIZE>(kDarray, i,
                                                                               psizes[i]);
        // An undistributed dimension is a block distribution over one process: m becomes G, so it
        // owns every index from 0. Any distribution argument the program gave is ignored.
        d.nprocs = 1;
        d.coordinate = 0;
        d.darg = MPI_DISTRIBUTE_DFLT_DARG;
        code = MPIR_Darray_block(d, so_far, &next, &starts[i]);
        break;
      default:
        return dims.fortran ? MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_DISTRIBUTE_UNKNOWN>(kDarray)
                            : MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_DISTRIBS_IN_ARRAY>(
                                  kDarray, i, distribs[i]);
    }
    if (code != MPI_SUCCESS) return code;
    // Drops the loop's hold on the previous step's type; next has its own reference to whatever it
    // still uses.
    nested.reset(next);
  }

  MPIR_TypeMath math;
  MPI_Aint elements = 1;
  for (int i = 0; i < ndims; ++i) elements = math.mul(elements, gsizes[i]);
  MPI_Aint displacement;
  // The starts become one offset in array elements: sizes {4, 6} in Fortran order with starts {2,
  // 3} give 2 + 4 x 3 = 14.
  if (!MPIR_Array_offset(dims, gsizes, starts.get(), &displacement) || math.overflow)
    return MPIR_ERR_TYPE_TOO_LARGE;
  return MPIR_Array_place(nested.handle(), displacement, elements, old->extent, kDarray, newtype);
}

}  // namespace

extern "C" int MPI_Type_create_darray(int size, int rank, int ndims, int array_of_gsizes[],
                                      int array_of_distribs[], int array_of_dargs[],
                                      int array_of_psizes[], int order, MPI_Datatype oldtype,
                                      MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_CREATE_DARRAY", R"(src\pt2pt\darray)");
  return MPIR_Type_finish(b,
                          darray(size, rank, ndims, array_of_gsizes, array_of_distribs,
                                 array_of_dargs, array_of_psizes, order, oldtype, newtype),
                          newtype);
}
