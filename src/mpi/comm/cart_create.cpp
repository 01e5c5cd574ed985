// MPI_Cart_create, MPI_Cart_sub and MPI_Cart_map: the grids made over a communicator. Ranks
// keep their order (reorder is ignored); the grid takes the first ranks.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/binding.h"
#include "mpi/core/errhandler.h"
#include "mpi/group/group.h"

namespace {

// The grid's extents are checked the same way by the creation and the map: a negative extent
// is refused with MPIR_KIND_DIMS_IN_ARRAY, an extent of 0 makes an empty grid, and the number of
// points is counted in 64 bits, held at INT_MAX + 1 once it passes an int, so that it cannot wrap
// (the message then reports INT_MAX). Returns 0 with *points set, or the code raised on the
// binding's communicator.
int count_points(MPIR_Binding &b, int ndims, const int *dims, std::int64_t *points) {
  *points = 0;
  for (int i = 0; i < ndims; ++i)
    if (dims[i] < 0) return b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_IN_ARRAY>(i, dims[i]));
  constexpr std::int64_t kPastInt = std::int64_t{INT_MAX} + 1;
  std::int64_t product = 1;
  for (int i = 0; i < ndims; ++i) product = std::min(product * dims[i], kPastInt);
  const int size = b.comm()->local_group->np;
  if (product > size)
    return b.raise(b.message<MPI_ERR_TOPOLOGY, MPIR_KIND_TOPOLOGY_TOO_LARGE>(
        static_cast<int>(std::min<std::int64_t>(product, INT_MAX)), size));
  *points = product;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Cart_create(MPI_Comm comm_old, int ndims, int *dims, int *periods, int reorder,
                               MPI_Comm *comm_cart) {
  MPIR_Binding b("MPI_CART_CREATE", R"(src\topol\cart_create)");
  (void)reorder;
  if (!b.check_comm(comm_old)) return b.code();
  MPIR_Communicator *comm = b.comm();
  // Of both refusals, the dimensions' is raised.
  if (ndims < 1 || dims == nullptr) return b.raise(MPI_ERR_DIMS);
  if (comm_cart == nullptr || periods == nullptr) return b.raise(MPI_ERR_ARG);
  if (comm->comm_type == MPIR_INTER) return b.raise(MPIR_ERR_COMM_INTER);
  std::int64_t points = 0;
  if (const int failed = count_points(b, ndims, dims, &points)) return failed;
  if (points == 0) {
    *comm_cart = MPI_COMM_NULL;
    return b.raise(MPI_ERR_TOPOLOGY);
  }
  const int nnodes = static_cast<int>(points);
  if (const int failed = MPIR_Topology_comm_create(comm, nnodes, comm_cart)) return b.raise(failed);
  const int code =
      MPIR_Topology_give(*comm_cart, MPI_CART, nnodes, ndims, [&](MPIR_Topology *grid, int rank) {
        std::copy(dims, dims + ndims, grid->dims);
        std::copy(periods, periods + ndims, grid->periods);
        MPIR_Cart_coords_of(grid, rank, ndims, grid->coords);
      });
  return b.finish(code);
}

extern "C" int MPI_Cart_sub(MPI_Comm comm_in, int *remain_dims, MPI_Comm *newcomm) {
  MPIR_Binding b("MPI_CART_SUB", R"(src\topol\cart_sub)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (remain_dims == nullptr || newcomm == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid)) return b.raise(code);
  int kept = 0;
  int points = 1;
  for (int i = 0; i < grid->ndims; ++i)
    if (remain_dims[i] != 0) {
      ++kept;
      points *= grid->dims[i];
    }
  if (kept == 0) {
    MPIR_UseReturnGuard use_return(comm);
    if (const int code = MPI_Comm_dup(MPI_COMM_SELF, newcomm)) return b.raise(code);
    return MPI_SUCCESS;
  }
  // Both numbers stay below the grid's point count, an int.
  int colour = 0;
  int key = 0;
  for (int i = 0; i < grid->ndims; ++i) {
    int &number = remain_dims[i] != 0 ? key : colour;
    number = number * grid->dims[i] + grid->coords[i];
  }
  {
    MPIR_UseReturnGuard use_return(comm);
    if (const int code = MPI_Comm_split(comm->handle, colour, key, newcomm)) return b.raise(code);
  }
  const int code =
      MPIR_Topology_give(*newcomm, MPI_CART, points, kept, [&](MPIR_Topology *sub, int rank) {
        for (int i = 0, j = 0; i < grid->ndims; ++i)
          if (remain_dims[i] != 0) {
            sub->dims[j] = grid->dims[i];
            sub->periods[j] = grid->periods[i];
            ++j;
          }
        MPIR_Cart_coords_of(sub, rank, kept, sub->coords);
      });
  return b.finish(code);
}

extern "C" int MPI_Cart_map(MPI_Comm comm_in, int ndims, int *dims, int *periods, int *newrank) {
  MPIR_Binding b("MPI_CART_MAP", R"(src\topol\cart_map)");
  (void)periods;
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (ndims < 1) return b.raise(MPI_ERR_DIMS);
  if (newrank == nullptr || dims == nullptr) return b.raise(MPI_ERR_ARG);
  std::int64_t points = 0;
  if (const int code = count_points(b, ndims, dims, &points)) return code;
  *newrank = comm->local_rank < points ? comm->local_rank : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
