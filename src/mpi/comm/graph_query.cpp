// The graph queries (MPI_Graph_get, MPI_Graph_neighbors, MPI_Graph_neighbors_count,
// MPI_Graphdims_get) and MPI_Topo_test. Failures of the communicator check are raised on
// MPI_COMM_WORLD, the others on the communicator.
#include <algorithm>

#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"

namespace {

// The preamble of the node queries: the communicator, a rank not below 0 and an output, a
// graph, a rank among its nodes. 0 with *graph set, or the code raised.
int graph_node(MPI_Comm comm_in, int rank, const void *out, const char *routine, const char *file,
               MPIR_Topology **graph) {
  const char *const MPIR_SOURCE_FILE = file;
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, routine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, routine);
  int code = MPI_SUCCESS;
  if (rank < 0) code = MPI_ERR_RANK;
  if (out == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(comm, code, routine);
  if (const int failed = MPIR_Topology_of_type(comm, MPI_GRAPH, graph))
    return MPIR_RAISE_CODE(comm, failed, routine);
  if (rank >= (*graph)->nnodes) return MPIR_RAISE_CODE(comm, MPI_ERR_RANK, routine);
  return MPI_SUCCESS;
}

// The node's neighbours are edges[first .. end - 1].
int first_edge(const MPIR_Topology *graph, int rank) {
  return rank == 0 ? 0 : graph->dims[rank - 1];
}

}  // namespace

extern "C" int MPI_Graph_get(MPI_Comm comm_in, int maxindex, int maxedges, int *index, int *edges) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\graph_get)";
  constexpr char kRoutine[] = "MPI_GRAPH_GET";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (index == nullptr || edges == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *graph;
  if (const int code = MPIR_Topology_of_type(comm, MPI_GRAPH, &graph))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  std::copy(graph->dims, graph->dims + std::clamp(maxindex, 0, graph->nnodes), index);
  std::copy(graph->periods, graph->periods + std::clamp(maxedges, 0, graph->ndims), edges);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graph_neighbors(MPI_Comm comm, int rank, int maxneighbors, int *neighbors) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\graphnbr)";
  MPIR_Topology *graph;
  if (const int code =
          graph_node(comm, rank, neighbors, "MPI_GRAPH_NEIGHBORS", MPIR_SOURCE_FILE, &graph))
    return code;
  const int first = first_edge(graph, rank);
  const int count = std::clamp(graph->dims[rank] - first, 0, std::max(maxneighbors, 0));
  std::copy(graph->periods + first, graph->periods + first + count, neighbors);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graph_neighbors_count(MPI_Comm comm, int rank, int *nneighbors) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\graphnbrcnt)";
  MPIR_Topology *graph;
  if (const int code =
          graph_node(comm, rank, nneighbors, "MPI_GRAPH_NEIGHBORS_COUNT", MPIR_SOURCE_FILE, &graph))
    return code;
  *nneighbors = graph->dims[rank] - first_edge(graph, rank);
  return MPI_SUCCESS;
}

extern "C" int MPI_Graphdims_get(MPI_Comm comm_in, int *nnodes, int *nedges) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\graphdimsget)";
  constexpr char kRoutine[] = "MPI_GRAPHDIMS_GET";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (nnodes == nullptr || nedges == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  const bool graph = topology != nullptr && topology->type == MPI_GRAPH;
  *nnodes = graph ? topology->nnodes : MPI_UNDEFINED;
  *nedges = graph ? topology->ndims : MPI_UNDEFINED;
  return MPI_SUCCESS;
}

extern "C" int MPI_Topo_test(MPI_Comm comm_in, int *status) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\topol\topo_test)";
  constexpr char kRoutine[] = "MPI_TOPO_TEST";
  MPIR_Communicator *comm;
  if (const int code = MPIR_Comm_check(comm_in, kRoutine, &comm))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (status == nullptr) return MPIR_RAISE_CODE(comm, MPI_ERR_ARG, kRoutine);
  MPIR_Topology *topology;
  if (const int code = MPIR_Topology_find(comm, &topology))
    return MPIR_RAISE_CODE(comm, code, kRoutine);
  *status = topology != nullptr ? topology->type : MPI_UNDEFINED;
  return MPI_SUCCESS;
}
