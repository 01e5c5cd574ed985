// The grid queries: MPI_Cart_coords, MPI_Cart_get, MPI_Cart_rank, MPI_Cart_shift and
// MPI_Cartdim_get. Failures of the communicator check are raised on MPI_COMM_WORLD, the
// others on the communicator.
#include <algorithm>
#include <cstdint>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"

namespace {

// The rank at the coordinates, with the coordinate of dimension `moved` replaced by
// `moved_to` (computed in 64 bits, so a shift cannot wrap); -1 (MPI_PROC_NULL) off the edge
// of a dimension that is not periodic. The record is only read.
int rank_at(const MPIR_Topology *grid, const int *coords, int moved, std::int64_t moved_to) {
  std::int64_t rank = 0;
  std::int64_t stride = 1;
  for (int i = grid->ndims - 1; i >= 0; --i) {
    const std::int64_t extent = grid->dims[i];
    std::int64_t x = i == moved ? moved_to : coords[i];
    if (grid->periods[i] != 0)
      x = (x % extent + extent) % extent;
    else if (x < 0 || x >= extent)
      return MPI_PROC_NULL;
    rank += x * stride;
    stride *= extent;
  }
  return static_cast<int>(rank);
}

}  // namespace

extern "C" int MPI_Cart_coords(MPI_Comm comm_in, int rank, int maxdims, int *coords) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_coords)";
  constexpr char kRoutine[] = "MPI_CART_COORDS";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  int code = MPI_SUCCESS;
  if (rank < 0) code = MPI_ERR_RANK;
  if (maxdims < 1) code = MPI_ERR_DIMS;
  if (coords == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(comm, code, kRoutine);
  MPIR_Topology *grid;
  if (const int failed = MPIR_Topology_of_type(comm, MPI_CART, &grid))
    return MPIR_RAISE_CODE(comm, failed, kRoutine);
  if (rank >= grid->nnodes) return MPIR_RAISE_CODE(comm, MPI_ERR_RANK, kRoutine);
  MPIR_Cart_coords_of(grid, rank, maxdims, coords);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_get(MPI_Comm comm_in, int maxdims, int *dims, int *periods, int *coords) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_get)";
  constexpr char kRoutine[] = "MPI_CART_GET";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (maxdims < 0) return MPIR_RAISE_CODE(comm, MPI_ERR_DIMS, kRoutine);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  const int count = std::min(maxdims, grid->ndims);
  for (auto [to, from] : {std::pair{dims, grid->dims}, std::pair{periods, grid->periods},
                          std::pair{coords, grid->coords}})
    if (to != nullptr) std::copy(from, from + count, to);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_rank(MPI_Comm comm_in, int *coords, int *rank) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_rank)";
  constexpr char kRoutine[] = "MPI_CART_RANK";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (rank == nullptr || coords == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  *rank = rank_at(grid, coords, -1, 0);
  return MPI_SUCCESS;
}

extern "C" int MPI_Cart_shift(MPI_Comm comm_in, int direction, int disp, int *rank_source,
                              int *rank_dest) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cart_shift)";
  constexpr char kRoutine[] = "MPI_CART_SHIFT";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (direction < 0 || rank_source == nullptr || rank_dest == nullptr)
    return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *grid;
  if (const int code = MPIR_Topology_of_type(comm, MPI_CART, &grid))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  if (direction >= grid->ndims) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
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
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\cartdim_get)";
  constexpr char kRoutine[] = "MPI_CARTDIM_GET";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (ndims == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  *ndims = topology != nullptr && topology->type == MPI_CART ? topology->ndims : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
