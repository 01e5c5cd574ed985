// The topology and communicator entries with LOGICAL arguments: logical arrays are converted
// into int arrays of at most kMaxDims entries.
#include "mpi/core/binding.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/entry.h"

constexpr char kSource[] = R"(src\fortran\topology)";

namespace {

// Size of every `flags` array on the stack here, so a dimension count has to be compared with it
// before anything is stored in one.
constexpr int kMaxDims = 20;

// The logical array as C flags; false when ndims is beyond the limit (raised).
bool flags_in(const MPI_Fint *logicals, int ndims, int *flags, const char *routine,
              MPI_Fint *ierr) {
  MPIR_Binding b(routine, kSource);
  // 20 dimensions fit and 21 are refused. A zero or negative count passes, converts nothing and is
  // left to the C routine to judge. `*ierr` is written on the refusal only, so callers return at
  // once on false.
  if (ndims > kMaxDims) {
    *ierr = b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_TOO_MANY>(ndims, kMaxDims));
    return false;
  }
  for (int i = 0; i < ndims; ++i) flags[i] = MPIR_Fortran_is_true(logicals[i]) ? 1 : 0;
  return true;
}

}  // namespace

MPIR_FORTRAN_ENTRY(void, cart_create, CART_CREATE,
                   (MPI_Fint * comm, MPI_Fint *ndims, MPI_Fint *dims, MPI_Fint *periods,
                    MPI_Fint *reorder, MPI_Fint *comm_cart, MPI_Fint *ierr)) {
  // Only `periods` goes through `flags`; `dims` is handed to the C routine as it is.
  int flags[kMaxDims] = {};
  if (!flags_in(periods, *ndims, flags, "MPI_CART_CREATE", ierr)) return;
  // The C routine writes to a local handle that is copied out whatever the code, so a failing call
  // that stores nothing gives the caller MPI_COMM_NULL.
  MPI_Comm local = MPI_COMM_NULL;
  *ierr =
      MPI_Cart_create(*comm, *ndims, dims, flags, MPIR_Fortran_is_true(*reorder) ? 1 : 0, &local);
  *comm_cart = local;
}

MPIR_FORTRAN_ENTRY(void, cart_map, CART_MAP,
                   (MPI_Fint * comm, MPI_Fint *ndims, MPI_Fint *dims, MPI_Fint *periods,
                    MPI_Fint *newrank, MPI_Fint *ierr)) {
  int flags[kMaxDims] = {};
  if (!flags_in(periods, *ndims, flags, "MPI_CART_MAP", ierr)) return;
  int local = 0;
  *ierr = MPI_Cart_map(*comm, *ndims, dims, flags, &local);
  *newrank = local;
}

MPIR_FORTRAN_ENTRY(void, cart_get, CART_GET,
                   (MPI_Fint * comm, MPI_Fint *maxdims, MPI_Fint *dims, MPI_Fint *periods,
                    MPI_Fint *coords, MPI_Fint *ierr)) {
  // Here the flags travel from C to Fortran, so flags_in cannot serve and the limit is tested
  // directly. It must come before MPI_Cart_get, which is told it may fill `*maxdims` entries of
  // `flags`.
  MPIR_Binding b("MPI_CART_GET", kSource);
  if (*maxdims > kMaxDims) {
    *ierr = b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_TOO_MANY>(*maxdims, kMaxDims));
    return;
  }
  int flags[kMaxDims] = {};
  *ierr = MPI_Cart_get(*comm, *maxdims, dims, flags, coords);
  // On failure `periods` keeps the caller's values.
  if (*ierr != MPI_SUCCESS) return;
  // Runs to `*maxdims`, not to the number of dimensions of the topology. Entries the C call did
  // not fill are converted from their initial 0.
  for (int i = 0; i < *maxdims; ++i) periods[i] = MPIR_Fortran_logical(flags[i]);
}

// The dimension count comes first, and a failing query ends the call: its count is not read.
MPIR_FORTRAN_ENTRY(void, cart_sub, CART_SUB,
                   (MPI_Fint * comm, MPI_Fint *remain_dims, MPI_Fint *newcomm, MPI_Fint *ierr)) {
  // `remain_dims` arrives without a length, so the topology itself has to say how many logicals
  // may be read.
  int ndims = 0;
  *ierr = MPI_Cartdim_get(*comm, &ndims);
  if (*ierr != MPI_SUCCESS) return;
  int flags[kMaxDims] = {};
  // A refusal here leaves `*newcomm` unwritten, as does a failing dimension query.
  if (!flags_in(remain_dims, ndims, flags, "MPI_CART_SUB", ierr)) return;
  MPI_Comm local = MPI_COMM_NULL;
  *ierr = MPI_Cart_sub(*comm, flags, &local);
  *newcomm = local;
}

MPIR_FORTRAN_ENTRY(void, graph_create, GRAPH_CREATE,
                   (MPI_Fint * comm, MPI_Fint *nnodes, MPI_Fint *index, MPI_Fint *edges,
                    MPI_Fint *reorder, MPI_Fint *comm_graph, MPI_Fint *ierr)) {
  // `reorder` is the sole logical and is a scalar, so no `flags` array and no limit on the node
  // count are needed.
  MPI_Comm local = MPI_COMM_NULL;
  *ierr = MPI_Graph_create(*comm, *nnodes, index, edges, MPIR_Fortran_is_true(*reorder) ? 1 : 0,
                           &local);
  *comm_graph = local;
}

MPIR_FORTRAN_ENTRY(void, comm_test_inter, COMM_TEST_INTER,
                   (MPI_Fint * comm, MPI_Fint *flag, MPI_Fint *ierr)) {
  // Converted even when the query fails; the initial 0 then gives the logical for false unless the
  // call stored something.
  int local = 0;
  *ierr = MPI_Comm_test_inter(*comm, &local);
  *flag = MPIR_Fortran_logical(local);
}

MPIR_FORTRAN_ENTRY(void, intercomm_merge, INTERCOMM_MERGE,
                   (MPI_Fint * comm, MPI_Fint *high, MPI_Fint *newcomm, MPI_Fint *ierr)) {
  MPI_Comm local = MPI_COMM_NULL;
  *ierr = MPI_Intercomm_merge(*comm, MPIR_Fortran_is_true(*high) ? 1 : 0, &local);
  *newcomm = local;
}
