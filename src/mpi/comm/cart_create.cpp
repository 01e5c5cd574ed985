// MPI_Cart_create, MPI_Cart_sub and MPI_Cart_map: the grids made over a communicator. Ranks
// keep their order (reorder is ignored); the grid takes the first ranks.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"

namespace {

// The grid's extents are checked the same way by the creation and the map: a negative extent
// is refused with MPIR_KIND_DIMS_IN_ARRAY, an extent of 0 makes an empty grid, and the number of
// points is counted in 64 bits, held at INT_MAX + 1 once it passes an int, so that it cannot wrap
// (the message then reports INT_MAX). Returns 0 with *points set, or the code raised on comm.
int count_points(MPIR_Communicator *comm, int ndims, const int *dims, const char *routine,
                 const char *file, std::int64_t *points) {
  const char *const MPIR_SOURCE_FILE = file;
  *points = 0;
  for (int i = 0; i < ndims; ++i)
    if (dims[i] < 0)
      return MPIR_RAISE(comm, MPI_ERR_DIMS, MPIR_KIND_DIMS_IN_ARRAY, routine, i, dims[i]);
  constexpr std::int64_t kPastInt = std::int64_t{INT_MAX} + 1;
  std::int64_t product = 1;
  for (int i = 0; i < ndims; ++i) product = std::min(product * dims[i], kPastInt);
  if (product > comm->local_group->np)
    return MPIR_RAISE(comm, MPI_ERR_TOPOLOGY, MPIR_KIND_TOPOLOGY_TOO_LARGE, routine,
                      static_cast<int>(std::min<std::int64_t>(product, INT_MAX)),
                      comm->local_group->np);
  *points = product;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Cart_create(MPI_Comm comm_old, int ndims, int *dims, int *periods, int reorder,
                               MPI_Comm *comm_cart) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_create)";
  constexpr char kRoutine[] = "MPI_CART_CREATE";
  (void)reorder;
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_old, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // Of both refusals, the dimensions' is raised.
  if (ndims < 1 || dims == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_DIMS, kRoutine);
  if (comm_cart == nullptr || periods == nullptr)
    return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  if (comm->comm_type == MPIR_INTER) return MPIR_RAISE_CODE(comm, MPIR_ERR_COMM_INTER, kRoutine);
  std::int64_t points = 0;
  if (const int failed = count_points(comm, ndims, dims, kRoutine, MPIR_SOURCE_FILE, &points))
    return failed;
  if (points == 0) {
    *comm_cart = MPI_COMM_NULL;
    return MPIR_RAISE_CODE(comm, MPI_ERR_TOPOLOGY, kRoutine);
  }
  const int nnodes = static_cast<int>(points);
  if (const int failed = MPIR_Topology_comm_create(comm, nnodes, comm_cart))
    return MPIR_RAISE_CODE(comm, failed, kRoutine);
  const int code =
      MPIR_Topology_give(*comm_cart, MPI_CART, nnodes, ndims, [&](MPIR_Topology *grid, int rank) {
        std::copy(dims, dims + ndims, grid->dims);
        std::copy(periods, periods + ndims, grid->periods);
        MPIR_Cart_coords_of(grid, rank, ndims, grid->coords);
      });
  return code == MPI_SUCCESS ? MPI_SUCCESS : MPIR_RAISE_CODE(comm, code, kRoutine);
}

extern "C" int MPI_Cart_sub(MPI_Comm comm_in, int *remain_dims, MPI_Comm *newcomm) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_sub)";
  constexpr char kRoutine[] = "MPI_CART_SUB";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (remain_dims == nullptr || newcomm == nullptr)
    return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  int kept = 0;
  int points = 1;
  for (int i = 0; i < grid->ndims; ++i)
    if (remain_dims[i] != 0) {
      ++kept;
      points *= grid->dims[i];
    }
  if (kept == 0) {
    MPIR_UseReturnGuard use_return(comm);
    if (const int code = MPI_Comm_dup(MPI_COMM_SELF, newcomm))
      return MPIR_RAISE_CODE(comm, code, kRoutine);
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
    if (const int code = MPI_Comm_split(comm->handle, colour, key, newcomm))
      return MPIR_RAISE_CODE(comm, code, kRoutine);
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
  return code == MPI_SUCCESS ? MPI_SUCCESS : MPIR_RAISE_CODE(comm, code, kRoutine);
}

extern "C" int MPI_Cart_map(MPI_Comm comm_in, int ndims, int *dims, int *periods, int *newrank) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_map)";
  constexpr char kRoutine[] = "MPI_CART_MAP";
  (void)periods;
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (ndims < 1) return MPIR_RAISE_CODE(comm, MPI_ERR_DIMS, kRoutine);
  if (newrank == nullptr || dims == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  std::int64_t points = 0;
  if (const int code = count_points(comm, ndims, dims, kRoutine, MPIR_SOURCE_FILE, &points))
    return code;
  *newrank = comm->local_rank < points ? comm->local_rank : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
