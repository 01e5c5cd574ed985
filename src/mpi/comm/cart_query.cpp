// The grid queries: MPI_Cart_coords, MPI_Cart_get, MPI_Cart_rank, MPI_Cart_shift and
// MPI_Cartdim_get. Failures of the communicator check are raised on MPI_COMM_WORLD, the
// others on the communicator.
#include <algorithm>
#include <cstdint>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/binding.h"

namespace {

// The rank at the coordinates, with the coordinate of dimension `moved` replaced by
// `moved_to` (computed in 64 bits, so a shift cannot wrap); -1 (MPI_PROC_NULL) off the edge
// of a dimension that is not periodic. The record is only read.
int rank_at(const MPIR_Topology *grid, const int *coords, int moved, std::int64_t moved_to) {
  // Dimensions are walked from last to first, so the last coordinate varies fastest. With extents
  // 2 and 3, coordinates (1, 2) give 2 * 1, then 1 * 3 on top, which is rank 5.
  std::int64_t rank = 0;
  std::int64_t stride = 1;
  for (int i = grid->ndims - 1; i >= 0; --i) {
    const std::int64_t extent = grid->dims[i];
    // Only the dimension being shifted takes moved_to. MPI_Cart_rank passes -1 for moved, which no
    // index equals, so every coordinate then comes from coords.
    std::int64_t x = i == moved ? moved_to : coords[i];
    // In C++ the remainder of a negative number is negative or zero, so the extent is added and
    // the remainder taken again. With extent 3, -1 becomes 2 and 4 becomes 1.
    if (grid->periods[i] != 0)
      x = (x % extent + extent) % extent;
    else if (x < 0 || x >= extent)
      return MPI_PROC_NULL;
    rank += x * stride;
    stride *= extent;
  }
  // Each x is now within 0 to extent - 1, so the sum stays below the product of the extents. A
  // grid of no dimensions skips the loop and gives rank 0.
  return static_cast<int>(rank);
}

}  // namespace

extern "C" int MPI_Cart_coords(MPI_Comm comm_in, int rank, int maxdims, int *coords) {
  MPIR_Binding b("MPI_CART_COORDS", R"(src\topol\cart_coords)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  int code = MPI_SUCCESS;
  if (rank < 0) code = MPI_ERR_RANK;
  if (maxdims < 1) code = MPI_ERR_DIMS;
  if (coords == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return b.raise(code);
  MPIR_Topology *grid;
  if (const int failed = MPIR_Topology_of_type(comm, MPI_CART, &grid)) return b.raise(failed);
  if (rank >= grid->nnodes) return b.raise(MPI_ERR_RANK);
  MPIR_Cart_coords_of(grid, rank, maxdims, coords);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_get(MPI_Comm comm_in, int maxdims, int *dims, int *periods, int *coords) {
  MPIR_Binding b("MPI_CART_GET", R"(src\topol\cart_get)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (maxdims < 0) return b.raise(MPI_ERR_DIMS);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid)) return b.raise(code);
  const int count = std::min(maxdims, grid->ndims);
  for (auto [to, from] : {std::pair{dims, grid->dims}, std::pair{periods, grid->periods},
                          std::pair{coords, grid->coords}})
    if (to != nullptr) std::copy(from, from + count, to);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_rank(MPI_Comm comm_in, int *coords, int *rank) {
  MPIR_Binding b("MPI_CART_RANK", R"(src\topol\cart_rank)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (rank == nullptr || coords == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid)) return b.raise(code);
  *rank = rank_at(grid, coords, -1, 0);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_shift(MPI_Comm comm_in, int direction, int disp, int *rank_source,
                              int *rank_dest) {
  MPIR_Binding b("MPI_CART_SHIFT", R"(src\topol\cart_shift)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (direction < 0 || rank_source == nullptr || rank_dest == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid)) return b.raise(code);
  if (direction >= grid->ndims) return b.raise(MPI_ERR_ARG);
  if (disp == 0) {
    *rank_source = *rank_dest = comm->local_rank;
    return MPI_SUCCESS;
  }
  // The neighbours' coordinates are worked out beside the record, never in it.
  const std::int64_t own = grid->coords[direction];
  *rank_dest = rank_at(grid, grid->coords, direction, own + disp);
  *rank_source = rank_at(grid, grid->coords, direction, own - disp);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cartdim_get(MPI_Comm comm_in, int *ndims) {
  MPIR_Binding b("MPI_CARTDIM_GET", R"(src\topol\cartdim_get)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (ndims == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology)) return b.raise(code);
  *ndims = topology != nullptr && topology->type == MPI_CART ? topology->ndims : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
