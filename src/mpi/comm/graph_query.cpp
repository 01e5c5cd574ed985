// The graph queries (MPI_Graph_get, MPI_Graph_neighbors, MPI_Graph_neighbors_count,
// MPI_Graphdims_get) and MPI_Topo_test. Failures of the communicator check are raised on
// MPI_COMM_WORLD, the others on the communicator.
#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/binding.h"

namespace {

// The preamble of the node queries: the communicator, a rank not below 0 and an output, a
// graph, a rank among its nodes. 0 with *graph set, or the code raised.
int graph_node(MPIR_Binding &b, MPI_Comm comm, int rank, const void *out, MPIR_Topology **graph) {
  if (!b.check_comm(comm)) return b.code();
  int code = MPI_SUCCESS;
  if (rank < 0) code = MPI_ERR_RANK;
  if (out == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return b.raise(code);
  if (const int failed = MPIR_Topology_of_type(b.comm(), MPI_GRAPH, graph)) return b.raise(failed);
  if (rank >= (*graph)->nnodes) return b.raise(MPI_ERR_RANK);
  return MPI_SUCCESS;
}

// The node's neighbours are edges[first .. end - 1].
int first_edge(const MPIR_Topology *graph, int rank) {
  return rank == 0 ? 0 : graph->dims[rank - 1];
}

}  // namespace

extern "C" int MPI_Graph_get(MPI_Comm comm_in, int maxindex, int maxedges, int *index, int *edges) {
  MPIR_Binding b("MPI_GRAPH_GET", R"(src\topol\graph_get)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (index == nullptr || edges == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *graph;
  if (const int code = MPIR_Topology_of_type(comm, MPI_GRAPH, &graph)) return b.raise(code);
  std::copy(graph->dims, graph->dims + std::clamp(maxindex, 0, graph->nnodes), index);
  std::copy(graph->periods, graph->periods + std::clamp(maxedges, 0, graph->ndims), edges);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graph_neighbors(MPI_Comm comm, int rank, int maxneighbors, int *neighbors) {
  MPIR_Binding b("MPI_GRAPH_NEIGHBORS", R"(src\topol\graphnbr)");
  MPIR_Topology *graph;
  if (const int code = graph_node(b, comm, rank, neighbors, &graph)) return code;
  const int first = first_edge(graph, rank);
  const int count = std::clamp(graph->dims[rank] - first, 0, std::max(maxneighbors, 0));
  std::copy(graph->periods + first, graph->periods + first + count, neighbors);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graph_neighbors_count(MPI_Comm comm, int rank, int *nneighbors) {
  MPIR_Binding b("MPI_GRAPH_NEIGHBORS_COUNT", R"(src\topol\graphnbrcnt)");
  MPIR_Topology *graph;
  if (const int code = graph_node(b, comm, rank, nneighbors, &graph)) return code;
  *nneighbors = graph->dims[rank] - first_edge(graph, rank);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graphdims_get(MPI_Comm comm_in, int *nnodes, int *nedges) {
  MPIR_Binding b("MPI_GRAPHDIMS_GET", R"(src\topol\graphdimsget)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (nnodes == nullptr || nedges == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology)) return b.raise(code);
  const bool graph = topology != nullptr && topology->type == MPI_GRAPH;
  *nnodes = graph ? topology->nnodes : MPI_UNDEFINED;
  *nedges = graph ? topology->ndims : MPI_UNDEFINED;
  return MPI_SUCCESS;
}

extern "C" int MPI_Topo_test(MPI_Comm comm_in, int *status) {
  MPIR_Binding b("MPI_TOPO_TEST", R"(src\topol\topo_test)");
  if (!b.check_comm(comm_in)) return b.code();
  MPIR_Communicator *comm = b.comm();
  if (status == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology)) return b.raise(code);
  *status = topology != nullptr ? topology->type : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
