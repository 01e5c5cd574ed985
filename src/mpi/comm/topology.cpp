#include "mpi/comm/topology.h"

#include <cstring>
#include <new>

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"

int MPIR_Topology_keyval = 0;
MPID_SBHeader *MPIR_Topology_pool = nullptr;

namespace {

constexpr int kPoolChunk = 4;

unsigned cookie_of(int type) {
  return type == MPI_CART ? MPIR_CART_TOPOL_COOKIE : MPIR_GRAPH_TOPOL_COOKIE;
}

// Ints in the array block: three per dimension of a grid, one per node and edge of a graph.
std::size_t block_ints(int type, int nnodes, int count) {
  // A 2 x 3 grid has count 2 and takes 6 ints; a graph of 4 nodes and 8 edges takes 12.
  return type == MPI_CART ? 3 * static_cast<std::size_t>(count)
                          : static_cast<std::size_t>(nnodes) + static_cast<std::size_t>(count);
}

bool is_live(const MPIR_Topology *topology) {
  return topology != nullptr && (topology->type == MPI_CART || topology->type == MPI_GRAPH) &&
         topology->cookie == cookie_of(topology->type);
}

}  // namespace

int MPIR_Topology_keyval_create() {
  return MPI_Keyval_create(MPIR_Topology_copy_fn, MPIR_Topology_delete_fn, &MPIR_Topology_keyval,
                           nullptr);
}

int MPIR_Topology_keyval_free() {
  if (MPIR_Topology_keyval == 0) return MPI_SUCCESS;
  return MPI_Keyval_free(&MPIR_Topology_keyval);
}

int MPIR_Topology_pool_init() {
  MPIR_Topology_pool = MPID_SBinit(sizeof(MPIR_Topology), kPoolChunk, kPoolChunk);
  return MPIR_Topology_pool != nullptr ? MPI_SUCCESS : MPIR_ERR_EXHAUSTED;
}

void MPIR_Topology_pool_free() {
  // Records go back to this pool when freed, so attributes holding them must be deleted first;
  // their arrays are on the heap and would not go with the pool.
  if (MPIR_Topology_pool != nullptr) MPID_SBdestroy(MPIR_Topology_pool);
  MPIR_Topology_pool = nullptr;
}

MPIR_Topology *MPIR_Topology_new(int type, int nnodes, int count) {
  auto *topology = static_cast<MPIR_Topology *>(MPID_SBalloc(MPIR_Topology_pool));
  if (topology == nullptr) return nullptr;
  int *block = new (std::nothrow) int[block_ints(type, nnodes, count)]();
  if (block == nullptr) {
    MPID_SBfree(MPIR_Topology_pool, topology);
    return nullptr;
  }
  topology->type = type;
  topology->cookie = cookie_of(type);
  topology->nnodes = nnodes;
  topology->ndims = count;
  topology->dims = block;
  // With count 2, a grid's periods start at block[2] and its coords at block[4]; a graph of 4
  // nodes has its edges from block[4]. Only dims points at the start of the block, so it alone is
  // passed to delete[].
  topology->periods = type == MPI_CART ? block + count : block + nnodes;
  topology->coords = type == MPI_CART ? block + 2 * count : nullptr;
  return topology;
}

void MPIR_Topology_free(MPIR_Topology *topology) {
  // Spoils the cookie while the record is still owned, so that is_live turns down a freed record.
  ++topology->cookie;
  delete[] topology->dims;
  topology->dims = topology->periods = topology->coords = nullptr;
  MPID_SBfree(MPIR_Topology_pool, topology);
}

int MPIR_Topology_copy_fn(MPI_Comm, int, void *, void *attribute_val_in, void *attribute_val_out,
                          int *flag) {
  const auto *from = static_cast<const MPIR_Topology *>(attribute_val_in);
  *flag = 0;
  if (!is_live(from)) return MPI_SUCCESS;
  MPIR_Topology *copy = MPIR_Topology_new(from->type, from->nnodes, from->ndims);
  if (copy == nullptr) return MPIR_ERR_EXHAUSTED;
  // The arrays lie back to back from dims, so one copy of the block carries them all, coordinates
  // included.
  std::memcpy(copy->dims, from->dims,
              block_ints(from->type, from->nnodes, from->ndims) * sizeof(int));
  *static_cast<void **>(attribute_val_out) = copy;
  *flag = 1;
  return MPI_SUCCESS;
}

int MPIR_Topology_delete_fn(MPI_Comm, int, void *attribute_val, void *) {
  auto *topology = static_cast<MPIR_Topology *>(attribute_val);
  if (is_live(topology)) MPIR_Topology_free(topology);
  return MPI_SUCCESS;
}

int MPIR_Topology_find(MPIR_Communicator *comm, MPIR_Topology **topology) {
  *topology = nullptr;
  void *value = nullptr;
  int flag = 0;
  {
    // The inner braces end the guard right after the lookup, so the communicator's own flag is
    // back before the value is examined.
    MPIR_UseReturnGuard use_return(comm);
    if (const int code = MPI_Attr_get(comm->handle, MPIR_Topology_keyval, &value, &flag))
      return code;
  }
  if (flag == 0) return MPI_SUCCESS;
  auto *found = static_cast<MPIR_Topology *>(value);
  if (!is_live(found)) return MPI_ERR_TOPOLOGY;
  *topology = found;
  return MPI_SUCCESS;
}

int MPIR_Topology_of_type(MPIR_Communicator *comm, int type, MPIR_Topology **topology) {
  if (const int code = MPIR_Topology_find(comm, topology)) return code;
  if (*topology == nullptr || (*topology)->type != type) return MPI_ERR_TOPOLOGY;
  return MPI_SUCCESS;
}

void MPIR_Cart_coords_of(const MPIR_Topology *topology, int rank, int count, int *coords) {
  int points = topology->nnodes;
  for (int i = 0; i < topology->ndims && i < count; ++i) {
    // Each step leaves the number of ranks that share one coordinate here. In a 2 x 3 grid, rank 4
    // gives points 3, coordinate 1 and remainder 1, then points 1 and coordinate 1: (1, 1).
    // Extents must not be zero.
    points /= topology->dims[i];
    coords[i] = rank / points;
    rank %= points;
  }
}

int MPIR_Topology_comm_create(MPIR_Communicator *comm, int nnodes, MPI_Comm *made) {
  *made = MPI_COMM_NULL;
  MPIR_UseReturnGuard use_return(comm);
  MPI_Group whole = MPI_GROUP_NULL;
  if (const int code = MPI_Comm_group(comm->handle, &whole)) return code;
  int range[1][3] = {{0, nnodes - 1, 1}};
  MPI_Group first = MPI_GROUP_NULL;
  int code = MPI_Group_range_incl(whole, 1, range, &first);
  // Released before the result is tested, so the failing path gives the group back too.
  MPI_Group_free(&whole);
  if (code != MPI_SUCCESS) return code;
  code = MPI_Comm_create(comm->handle, first, made);
  MPI_Group_free(&first);
  return code;
}

int MPIR_Topology_attach(MPI_Comm made, MPIR_Topology *topology) {
  MPIR_UseReturnGuard use_return(MPIR_Comm_of(made));
  const int code = MPI_Attr_put(made, MPIR_Topology_keyval, topology);
  // The record belongs to this call from the start: on failure it is gone, and the caller must not
  // touch or free it again.
  if (code != MPI_SUCCESS) MPIR_Topology_free(topology);
  return code;
}
