// Process topologies: the record a cartesian or graph communicator keeps as its attribute
// under the library's own keyval, the keyval's copy and delete callbacks, the pool of records,
// and what the topology routines share.
#pragma once

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/error_codes.h"

struct MPID_SBHeader;

constexpr unsigned MPIR_CART_TOPOL_COOKIE = 0x0102beaf;
constexpr unsigned MPIR_GRAPH_TOPOL_COOKIE = 0x0101beaf;

// A cartesian (type MPI_CART) or graph (MPI_GRAPH) topology; the arrays share one heap block:
// 3 x ndims ints for a grid, nnodes + nedges for a graph.
struct MPIR_Topology {
  int type;
  unsigned int cookie;  // the cookie of its type while valid; +1 when freed
  int nnodes;           // grid points (the product of the extents), or graph nodes
  int ndims;            // cartesian: dimensions; graph: edges (the last index entry)
  int *dims;            // cartesian: extents; graph: the cumulative index
  int *periods;         // cartesian: periodic flags; graph: the edge list
  int *coords;          // cartesian: this process's coordinates; graph: null
};

// The keyval, 0 outside the start-up's span. The start-up creates it before any other
// ordinary object, so it takes handle 128.
extern int MPIR_Topology_keyval;
// Null outside the start-up's span: 4 records at first, 4 more at a time.
extern MPID_SBHeader *MPIR_Topology_pool;

// Return 0, or the code raised.
int MPIR_Topology_keyval_create();
int MPIR_Topology_keyval_free();
// Return 0, or MPIR_ERR_EXHAUSTED when the pool cannot be made.
int MPIR_Topology_pool_init();
void MPIR_Topology_pool_free();

// The keyval's callbacks. The copy gives the new communicator a record of its own with equal
// contents (MPIR_ERR_EXHAUSTED without memory); the delete invalidates and frees the record. A
// value that is not a live topology record is neither copied nor freed.
int MPIR_Topology_copy_fn(MPI_Comm oldcomm, int keyval, void *extra_state, void *attribute_val_in,
                          void *attribute_val_out, int *flag);
int MPIR_Topology_delete_fn(MPI_Comm comm, int keyval, void *attribute_val, void *extra_state);

// A record of the type with its cookie, nnodes, count (ndims or nedges) and an array block of
// that type's layout, the arrays not yet filled; null without memory.
MPIR_Topology *MPIR_Topology_new(int type, int nnodes, int count);
// Invalidates the record and gives it and its arrays back.
void MPIR_Topology_free(MPIR_Topology *topology);

// The communicator's topology: 0 with *topology the record, or null when it has none; the
// lookup's code when it fails, MPI_ERR_TOPOLOGY when the attribute is not a live record.
int MPIR_Topology_find(MPIR_Communicator *comm, MPIR_Topology **topology);
// As MPIR_Topology_find, and MPI_ERR_TOPOLOGY when the communicator has no topology of the
// type.
int MPIR_Topology_of_type(MPIR_Communicator *comm, int type, MPIR_Topology **topology);

// The coordinates of rank in the grid (row-major, the last dimension fastest), written for
// the first count dimensions.
void MPIR_Cart_coords_of(const MPIR_Topology *topology, int rank, int count, int *coords);

// The creating routines' communicator: ranks 0 to nnodes - 1 of comm, MPI_COMM_NULL in
// *made on the others. Collective over comm; returns 0 or the code of the failed call.
int MPIR_Topology_comm_create(MPIR_Communicator *comm, int nnodes, MPI_Comm *made);
// Stores the record as made's topology. Returns 0, or the code (the record is then freed).
int MPIR_Topology_attach(MPI_Comm made, MPIR_Topology *topology);

// Gives a communicator just made (unless it is MPI_COMM_NULL) a new record of the type, which
// fill(record, rank in made) completes. Returns 0, or the code: a topology that cannot be
// recorded leaves the communicator without one.
template <typename Fill>
int MPIR_Topology_give(MPI_Comm made, int type, int nnodes, int count, Fill fill) {
  if (made == MPI_COMM_NULL) return MPI_SUCCESS;
  MPIR_Topology *topology = MPIR_Topology_new(type, nnodes, count);
  if (topology == nullptr) return MPIR_ERR_EXHAUSTED;
  fill(topology, MPIR_Comm_of(made)->local_rank);
  return MPIR_Topology_attach(made, topology);
}
