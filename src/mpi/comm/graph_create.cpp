// MPI_Graph_create and MPI_Graph_map. Ranks keep their order (reorder is ignored); the graph
// takes the first ranks. A graph is checked whole before any communicator is made, so every
// member refuses a malformed one together and none is left with a communicator.
#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"

namespace {

// The index array must be a cumulative count: no entry negative, none below the one before.
bool is_cumulative(int nnodes, const int *index) {
  if (index[0] < 0) return false;
  for (int i = 1; i < nnodes; ++i)
    if (index[i] < index[i - 1]) return false;
  return true;
}

}  // namespace

extern "C" int MPI_Graph_create(MPI_Comm comm_old, int nnodes, int *index, int *edges, int reorder,
                                MPI_Comm *comm_graph) {
  MPIR_Binding b("MPI_GRAPH_CREATE", R"(src\topol\graphcreate)");
  (void)reorder;
  if (!b.check_comm(comm_old)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (comm_graph == nullptr || index == nullptr || edges == nullptr || nnodes < 1)
    return b.raise(MPI_ERR_ARG);
  if (!is_cumulative(nnodes, index)) return b.raise(MPI_ERR_ARG);
  const int nedges = index[nnodes - 1];
  for (int i = 0; i < nedges; ++i)
    if (edges[i] < 0 || edges[i] >= nnodes)
      return b.raise(b.message<MPI_ERR_TOPOLOGY, MPIR_KIND_TOPOLOGY_EDGE>(i, edges[i], nnodes));
  if (comm->comm_type == MPIR_INTER) return b.raise(MPIR_ERR_COMM_INTER);
  if (nnodes > comm->local_group->np)
    return b.raise(
        b.message<MPI_ERR_TOPOLOGY, MPIR_KIND_TOPOLOGY_TOO_LARGE>(nnodes, comm->local_group->np));
  if (const int code = MPIR_Topology_comm_create(comm, nnodes, comm_graph)) return b.raise(code);
  const int code =
      MPIR_Topology_give(*comm_graph, MPI_GRAPH, nnodes, nedges, [&](MPIR_Topology *graph, int) {
        std::copy(index, index + nnodes, graph->dims);
        std::copy(edges, edges + nedges, graph->periods);
      });
  return b.finish(code);
}

extern "C" int MPI_Graph_map(MPI_Comm comm_in, int nnodes, int *index, int *edges, int *newrank) {
  MPIR_Binding b("MPI_GRAPH_MAP", R"(src\topol\graph_map)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (nnodes < 1 || newrank == nullptr || index == nullptr || edges == nullptr ||
      nnodes > comm->local_group->np)
    return b.raise(MPI_ERR_ARG);
  *newrank = comm->local_rank < nnodes ? comm->local_rank : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
