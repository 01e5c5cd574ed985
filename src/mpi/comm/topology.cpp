#include "mpi/comm/topology.h"

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/error_codes.h"

int MPIR_Topology_keyval = 0;
MPID_SBHeader *MPIR_Topology_pool = nullptr;

namespace {
constexpr int kPoolChunk = 4;
}  // namespace

int MPIR_Topology_keyval_create() {
  return MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &MPIR_Topology_keyval, nullptr);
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
  if (MPIR_Topology_pool != nullptr) MPID_SBdestroy(MPIR_Topology_pool);
  MPIR_Topology_pool = nullptr;
}
