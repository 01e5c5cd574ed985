// Process topologies as the start-up and shut-down see them: the keyval under which a
// communicator keeps its topology, and the pool of topology records.
//
// The topology constructors and queries, and the keyval's copy and delete callbacks, come
// with the topology routines; until then nothing stores a topology, so the keyval copies and
// deletes nothing.
#pragma once

struct MPID_SBHeader;

// A cartesian (type MPI_CART) or graph (MPI_GRAPH) topology; the arrays share one heap block.
struct MPIR_Topology {
  int type;
  unsigned int cookie;
  int nnodes;    // grid points, or graph nodes
  int ndims;     // cartesian: dimensions; graph: edges
  int *dims;     // cartesian: extents; graph: the cumulative index
  int *periods;  // cartesian: periodic flags; graph: the edge list
  int *coords;   // cartesian: this process's coordinates
};

// The keyval, 0 outside the start-up's span. The start-up creates it before any other
// ordinary object, so it takes handle 128.
extern int MPIR_Topology_keyval;
// Null outside the start-up's span: 4 records at first, 4 more at a time.
extern MPID_SBHeader *MPIR_Topology_pool;

// Return 0, or the code raised.
int MPIR_Topology_keyval_create();
int MPIR_Topology_keyval_free();
// Return 0, or 208 when the pool cannot be made.
int MPIR_Topology_pool_init();
void MPIR_Topology_pool_free();
